// What is shared by the PDU records, the PDU codec and the message framers:
// copies of PDUs and varbind lists with a skipped position and a limit, and
// the dump sections that announce message elements.
#ifndef VARLUNE_SNMP_PDU_INTERNAL_H
#define VARLUNE_SNMP_PDU_INTERNAL_H

#include <varlune/pdu.h>

// Copies source positions 1 to `limit` except `skip` (0 skips none) into a
// new list in *result. Returns 0, or 1 when a copy failed (*result is then
// null and nothing is left allocated).
int varlune_clone_varbind_list(varlune_varbind *list, int skip, int limit,
                               varlune_varbind **result);

// A copy of the PDU whose varbind list is copied as above; null on failure.
varlune_pdu *varlune_clone_pdu_part(varlune_pdu *pdu, int skip, int limit);

namespace varlune::msg {

// Announces one element under "dumph_send" or "dumph_recv" (dir "send" or
// "recv") and indents what is written inside it. A label that ends in a
// newline opens a section: it is written as it is.
class dump_section {
  public:
    dump_section(const char *dir, const char *label);
    ~dump_section();
    dump_section(const dump_section &) = delete;
    dump_section &operator=(const dump_section &) = delete;

  private:
    bool active_;
};

} // namespace varlune::msg

#endif
