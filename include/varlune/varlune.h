/*
 * The umbrella header of the varlune library: programs and loadable modules
 * include this one.
 *
 * Threads. The library does all its protocol work on one thread: the thread
 * that opens sessions, sends, runs the select loop (snmp_select_info,
 * snmp_read, snmp_timeout, the alarms) and makes synchronous requests is the
 * thread every callback runs on. The library keeps process-wide state
 * without locks: the session list, the identifier counters, the default
 * store, the statistics, the error detail and snmp_errno, the registries of
 * domains, callbacks, directives and security models, and the static texts
 * some calls return (snmp_api_errstring). Nothing of it is tied to a thread,
 * so a program that uses the library from several threads must make sure no
 * two calls run at the same time; the library gives it no lock to do so.
 *
 * snmp_res_init, snmp_res_lock, snmp_res_unlock and snmp_res_destroy_mutex
 * exist for programs that call them and lock nothing; the library takes
 * none of these locks itself.
 *
 * A signal handler calls nothing of the library: it sets a flag and wakes
 * the select loop, and the loop's thread does the rest.
 *
 * A session callback may close its own session or any other; the library
 * frees a session closed during a callback once it is back from the
 * callback.
 */
#ifndef VARLUNE_VARLUNE_H
#define VARLUNE_VARLUNE_H

#include <varlune/types.h>
#include <varlune/tools.h>
#include <varlune/system.h>
#include <varlune/logging.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/callback.h>
#include <varlune/read_config.h>
#include <varlune/snmp_enum.h>
#include <varlune/int64.h>
#include <varlune/oid.h>
#include <varlune/container.h>
#include <varlune/snmp_alarm.h>
#include <varlune/fd_event.h>
#include <varlune/crypto.h>
#include <varlune/asn1.h>
#include <varlune/pdu.h>
#include <varlune/session.h>
#include <varlune/snmp_errors.h>
#include <varlune/secmod.h>
#include <varlune/snmp_message.h>
#include <varlune/mib.h>
#include <varlune/mib_parse.h>
#include <varlune/transport.h>
#include <varlune/snmp_api.h>
#include <varlune/callback_transport.h>
#include <varlune/row_create.h>
#include <varlune/typed_input.h>
#include <varlune/snmp_msg_v3.h>
#include <varlune/snmp_v3.h>
#include <varlune/engine_time.h>
#include <varlune/keytools.h>
#include <varlune/usm.h>
#include <varlune/vacm.h>
#include <varlune/parse_args.h>
#include <varlune/community_map.h>
#include <varlune/compat_setters.h>
#include <varlune/textual_conventions.h>
#include <varlune/varbind_checks.h>
#include <varlune/oid_stash.h>
#include <varlune/data_list.h>

#endif
