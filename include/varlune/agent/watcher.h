/*
 * The watcher helper: objects answered straight from a variable of the
 * agent (GET copies it, SET checks, writes and undoes), the timestamp
 * watcher and the test-and-increment spinlock.
 */
#ifndef VARLUNE_AGENT_WATCHER_H
#define VARLUNE_AGENT_WATCHER_H

#include <varlune/agent/agent_handler.h>

VARLUNE_BEGIN_DECLS

#define WATCHER_FLAG_FIXED 0x01
#define WATCHER_FLAG_MAX 0x02
#define WATCHER_FLAG_SIZE_POINTER 0x04
#define WATCHER_FLAG_STRING 0x08
#define WATCHER_FLAG_OID_UNITS 0x10

/* Handler flag of the timestamp watcher: its data is a ready TimeTicks value. */
#define WATCHER_TIMESTAMP_READY_TICKS 0x80000000u

/* What a watcher watches. A STRING target holds max_size + 1 bytes. */
typedef struct varlune_watcher_info_s {
    void *target;
    size_t size;
    size_t max_size;
    u_char asn_type;
    int flags;
    size_t *size_ptr;
} varlune_watcher_info;

VARLUNE_AGENT_EXPORT varlune_watcher_info *varlune_watcher_info_init(varlune_watcher_info *info,
                                                                     void *data, size_t size,
                                                                     u_char type,
                                                                     int flags) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_watcher_info *
varlune_watcher_info_init_full(varlune_watcher_info *info, void *data, size_t size, u_char type,
                               int flags, size_t max_size, size_t *size_ptr) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_watcher_info *
varlune_watcher_info_create(void *data, size_t size, u_char type, int flags) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_watcher_info *
varlune_watcher_info_create_full(void *data, size_t size, u_char type, int flags, size_t max_size,
                                 size_t *size_ptr) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_watcher_handler_create(varlune_watcher_info *info) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_watcher_timestamp_handler_create(void *timestamp) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_watcher_spinlock_handler_create(int32_t *lock) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT int
varlune_watcher_register_instance(varlune_handler_registration *reginfo,
                                  varlune_watcher_info *info) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_watcher_register_instance_owned(varlune_handler_registration *reginfo,
                                        varlune_watcher_info *info) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_watcher_register_scalar(varlune_handler_registration *reginfo,
                                varlune_watcher_info *info) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_watcher_register_scalar_owned(varlune_handler_registration *reginfo,
                                      varlune_watcher_info *info) VARLUNE_NOEXCEPT;
/* The stored time is a struct timeval. */
VARLUNE_AGENT_EXPORT int varlune_watcher_register_timestamp(varlune_handler_registration *reginfo,
                                                            void *timestamp) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_watcher_register_timestamp_handler(varlune_mib_handler *handler,
                                           varlune_handler_registration *reginfo,
                                           void *timestamp) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_watcher_register_spinlock(varlune_handler_registration *reginfo,
                                                           int32_t *lock) VARLUNE_NOEXCEPT;

/* Watched scalars over a caller's 32-bit variable; the sub-handler may be null. */
VARLUNE_AGENT_EXPORT int
varlune_watch_ulong_scalar(const char *name, const oid *reg_oid, size_t reg_oid_len, uint32_t *it,
                           Varlune_Node_Handler *subhandler) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_watch_ulong_scalar_ro(const char *name, const oid *reg_oid, size_t reg_oid_len,
                              uint32_t *it, Varlune_Node_Handler *subhandler) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_watch_long_scalar(const char *name, const oid *reg_oid, size_t reg_oid_len, int32_t *it,
                          Varlune_Node_Handler *subhandler) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_watch_long_scalar_ro(const char *name, const oid *reg_oid, size_t reg_oid_len, int32_t *it,
                             Varlune_Node_Handler *subhandler) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_watch_int_scalar(const char *name, const oid *reg_oid, size_t reg_oid_len, int32_t *it,
                         Varlune_Node_Handler *subhandler) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_watch_int_scalar_ro(const char *name, const oid *reg_oid, size_t reg_oid_len, int32_t *it,
                            Varlune_Node_Handler *subhandler) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_watch_counter_scalar_ro(const char *name, const oid *reg_oid, size_t reg_oid_len,
                                uint32_t *it, Varlune_Node_Handler *subhandler) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT int
varlune_watcher_helper_handler(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                               varlune_agent_request_info *reqinfo,
                               varlune_request_info *requests) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_watcher_timestamp_handler(
    varlune_mib_handler *handler, varlune_handler_registration *reginfo,
    varlune_agent_request_info *reqinfo, varlune_request_info *requests) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_watcher_spinlock_handler(
    varlune_mib_handler *handler, varlune_handler_registration *reginfo,
    varlune_agent_request_info *reqinfo, varlune_request_info *requests) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
