// The receiver's output format language.
#include "brisold_format.h"

int realloc_format_trap(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                        const char *format, varlune_pdu *pdu,
                        varlune_transport *transport) noexcept {
    (void)buf, (void)buf_len, (void)out_len, (void)allow_realloc, (void)format, (void)pdu,
        (void)transport;
    return 0;
}

int realloc_format_plain_trap(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                              varlune_pdu *pdu, varlune_transport *transport) noexcept {
    (void)buf, (void)buf_len, (void)out_len, (void)allow_realloc, (void)pdu, (void)transport;
    return 0;
}
