// The SET state of the old-style row tables, kept per row: the values a
// row had before the first write of the current request changed it, and
// the rows the request created. FREE and UNDO put every touched row back
// as it was (and drop the rows it created) the first time any of its
// columns asks; COMMIT forgets the old values. A request is over when a
// RESERVE1 follows a later pass, so state a failed request left behind is
// dropped then without touching rows that may be gone.
#pragma once

#include <algorithm>
#include <vector>

#include <varlune/agent/agent_defs.h>

namespace varlune::agent {

template <typename Row, typename Values> class RowSetState {
  public:
    // Every write function calls this first with its pass.
    void pass(int action) {
        if (action == MODE_SET_RESERVE1 && last_ > MODE_SET_RESERVE1) {
            saved_.clear();
            created_.clear();
        }
        last_ = action;
    }

    // Before a write changes the row: its values as they were.
    void keep(Row *row) {
        if (find(row) == saved_.end())
            saved_.push_back(Saved{row, row->v});
    }
    bool kept(const Row *row) const { return find(row) != saved_.end(); }
    // The row's values before this request, or null when it kept none.
    const Values *before(const Row *row) const {
        auto s = find(row);
        return s == saved_.end() ? nullptr : &s->before;
    }

    void created(Row *row) { created_.push_back(row); }
    bool was_created(const Row *row) const {
        return std::find(created_.begin(), created_.end(), row) != created_.end();
    }

    // FREE or UNDO: puts the row back; a created row goes to the release
    // function, which unlinks and frees it.
    template <typename Release> void undo(Row *row, Release release) {
        if (row == nullptr)
            return;
        auto c = std::find(created_.begin(), created_.end(), row);
        if (c != created_.end()) {
            created_.erase(c);
            forget(row);
            release(row);
            return;
        }
        restore(row);
    }
    void restore(Row *row) {
        auto s = find(row);
        if (s != saved_.end()) {
            row->v = s->before;
            saved_.erase(s);
        }
    }
    void commit(Row *row) {
        forget(row);
        created_.erase(std::remove(created_.begin(), created_.end(), row), created_.end());
    }

  private:
    struct Saved {
        Row *row;
        Values before;
    };
    typename std::vector<Saved>::iterator find(const Row *row) {
        return std::find_if(saved_.begin(), saved_.end(),
                            [row](const Saved &s) { return s.row == row; });
    }
    typename std::vector<Saved>::const_iterator find(const Row *row) const {
        return std::find_if(saved_.begin(), saved_.end(),
                            [row](const Saved &s) { return s.row == row; });
    }
    void forget(Row *row) {
        saved_.erase(std::remove_if(saved_.begin(), saved_.end(),
                                    [row](const Saved &s) { return s.row == row; }),
                     saved_.end());
    }
    std::vector<Saved> saved_;
    std::vector<Row *> created_;
    int last_ = MODE_SET_BEGIN;
};

} // namespace varlune::agent
