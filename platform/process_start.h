// What both back ends check before they start a child, so that they refuse
// the same requests: the caller's outputs are cleared first, then a request
// without a command, or with a stream the caller cannot take, is refused.
#pragma once

#include "process.h"

inline bool vl_child_start_usable(const vl_child_start &start, vl_child *child, int *to_child,
                                  int *from_child) noexcept {
    child->process = child->thread = nullptr;
    if (to_child)
        *to_child = -1;
    if (from_child)
        *from_child = -1;
    if (!start.shell_line && (!start.argv || !start.argv[0]))
        return false;
    if (start.input == vl_child_inherit || (start.input == vl_child_pipe && !to_child) ||
        (start.output == vl_child_pipe && !from_child))
        return false;
    return true;
}
