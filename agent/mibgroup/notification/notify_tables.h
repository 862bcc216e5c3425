// What the notification table's send road asks of the filter and log
// modules (each hook stays null while its module is not loaded).
#pragma once

#include <string>

#include <varlune/pdu.h>

namespace varlune::agent::notify {

// 1 when the notification must not go to targets of this params row.
extern int (*filter_check)(const char *params_name, varlune_pdu *pdu);
// The profile name of an active profile row for the params name; false
// when there is none.
extern bool (*profile_of)(const std::string &params_name, std::string &profile);
// Records a notification that went out.
extern void (*log_notification)(varlune_pdu *pdu);

} // namespace varlune::agent::notify
