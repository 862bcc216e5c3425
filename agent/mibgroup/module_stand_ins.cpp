// Empty initialisers and shut-downs for the modules this build does not
// carry yet: the module list calls every name, and each module that is
// built replaces its line here.
#include "mib_module_inits.h"

extern "C" {

void init_iquery(void) noexcept {}
void init_sysORTable(void) noexcept {}
void init_at(void) noexcept {}
void init_interfaces(void) noexcept {}
void init_tcp(void) noexcept {}
void init_tcpTable(void) noexcept {}
void init_icmp(void) noexcept {}
void init_ip(void) noexcept {}
void init_udp(void) noexcept {}
void init_udpTable(void) noexcept {}
void init_var_route(void) noexcept {}
void init_snmp_mib(void) noexcept {}
void init_vacm_vars(void) noexcept {}
void init_setSerialNo(void) noexcept {}
void init_proc(void) noexcept {}
void init_versioninfo(void) noexcept {}
void init_pass(void) noexcept {}
void init_pass_persist(void) noexcept {}
void init_dlmod(void) noexcept {}
void init_loadave(void) noexcept {}
void init_extensible(void) noexcept {}
void init_extend(void) noexcept {}
void init_errormib(void) noexcept {}
void init_file(void) noexcept {}
void init_proxy(void) noexcept {}
void init_snmpEngine(void) noexcept {}
void init_snmpMPDStats(void) noexcept {}
void init_usmStats(void) noexcept {}
void init_usmUser(void) noexcept {}
void init_snmpNotifyTable(void) noexcept {}
void init_snmpNotifyFilterTable(void) noexcept {}
void init_snmpNotifyFilterProfileTable(void) noexcept {}
void init_snmpTargetAddrEntry(void) noexcept {}
void init_snmpTargetParamsEntry(void) noexcept {}
void init_target_counters(void) noexcept {}
void init_vlTransactionTable(void) noexcept {}
void init_vlModuleTable(void) noexcept {}
void init_vlDebug(void) noexcept {}
void init_vlCache(void) noexcept {}
void init_vlLogging(void) noexcept {}
void init_override(void) noexcept {}
void init_mteTrigger(void) noexcept {}
void init_mteTriggerConf(void) noexcept {}
void init_mteTriggerTable(void) noexcept {}
void init_mteTriggerDeltaTable(void) noexcept {}
void init_mteTriggerExistenceTable(void) noexcept {}
void init_mteTriggerBooleanTable(void) noexcept {}
void init_mteTriggerThresholdTable(void) noexcept {}
void init_mteObjects(void) noexcept {}
void init_mteObjectsConf(void) noexcept {}
void init_mteObjectsTable(void) noexcept {}
void init_mteEvent(void) noexcept {}
void init_mteEventConf(void) noexcept {}
void init_mteEventTable(void) noexcept {}
void init_mteEventNotificationTable(void) noexcept {}
void init_mteEventSetTable(void) noexcept {}
void init_vacm_context(void) noexcept {}
void init_example(void) noexcept {}
void init_qelDemoPublic(void) noexcept {}
void shutdown_proxy(void) noexcept {}
void shutdown_snmpNotifyFilterTable(void) noexcept {}
void shutdown_pass_persist(void) noexcept {}
void shutdown_dlmod(void) noexcept {}

} // extern "C"
