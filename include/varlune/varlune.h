/*
 * The umbrella header of the varlune library: programs and loadable modules
 * include this one.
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

#endif
