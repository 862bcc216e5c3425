// What the write methods of an old-style row table changed during the SET
// now running, so that a SET that fails puts everything back: rows it
// created are removed and every column value it replaced is restored, in
// the reverse order of the changes, whether the failure came before ACTION
// (FREE) or during it (UNDO). One SET runs at a time, and its phases arrive
// in order, so a RESERVE1 after any other phase starts a new request.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <varlune/agent/agent_defs.h>

namespace varlune::agent {

class set_journal {
  public:
    // Called first by every write method with its phase. Returns true when
    // the phase is FREE or UNDO, after the changes have been undone.
    bool enter(int action) noexcept {
        if ((action == MODE_SET_RESERVE1 && last_ != MODE_SET_RESERVE1) ||
            action == MODE_SET_COMMIT)
            forget();
        last_ = action;
        if (action == MODE_SET_FREE || action == MODE_SET_UNDO) {
            rollback();
            return true;
        }
        return false;
    }
    // Keeps the step that undoes a change just made; false (nothing kept)
    // when memory ran out, and the caller must then undo it itself.
    bool record(std::function<void()> undo) noexcept {
        try {
            undo_.push_back(std::move(undo));
            return true;
        } catch (...) {
            return false;
        }
    }
    void rollback() noexcept {
        while (!undo_.empty()) {
            std::function<void()> step = std::move(undo_.back());
            undo_.pop_back();
            try {
                step();
            } catch (...) {
            }
        }
        created_.clear();
    }
    // Rows this request created (kept with an undo step that removes them).
    bool mark_created(const void *row) noexcept {
        try {
            created_.push_back(row);
            return true;
        } catch (...) {
            return false;
        }
    }
    bool created(const void *row) const noexcept {
        for (const void *p : created_)
            if (p == row)
                return true;
        return false;
    }
    void forget() noexcept {
        undo_.clear();
        created_.clear();
    }

  private:
    std::vector<std::function<void()>> undo_;
    std::vector<const void *> created_;
    int last_ = MODE_SET_FINISHED_SUCCESS;
};

} // namespace varlune::agent
