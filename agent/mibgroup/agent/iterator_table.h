// The agent's own tables over a table iterator all register the same way:
// the table, the iterator and the registration are made together, and if
// any of them cannot be made, none is kept and nothing is registered.
#pragma once

#include <cstdint>

#include <varlune/agent/agent.h>
#include <varlune/agent/table.h>
#include <varlune/agent/table_iterator.h>
#include <varlune/debug.h>
#include <varlune/tools.h>

namespace varlune::agent {

struct iterator_table {
    const char *name;
    Varlune_Node_Handler *handler;
    const oid *at;
    size_t at_len;
    uint32_t modes;
    Varlune_First_Data_Point *first;
    Varlune_Next_Data_Point *next;
    Varlune_Free_Loop_Context *free_loop;
    // The ASN types of the index parts, in order; unused ones stay 0.
    int index_types[3];
    uint32_t min_column;
    uint32_t max_column;
    // When set, the registration is traced under this token.
    const char *debug_token;
};

inline void register_iterator_table(const iterator_table &d) {
    auto *table =
        static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)));
    varlune_iterator_info *iinfo =
        varlune_iterator_create_info(d.first, d.next, d.free_loop, nullptr);
    varlune_handler_registration *reg =
        varlune_registration_create_for_method(d.name, d.handler, d.at, d.at_len, d.modes);
    if (table == nullptr || iinfo == nullptr || reg == nullptr) {
        varlune_table_reginfo_free(table);
        varlune_iterator_info_free(iinfo);
        if (reg != nullptr)
            varlune_registration_free(reg);
        return;
    }
    varlune_table_add_indexes(table, d.index_types[0], d.index_types[1], d.index_types[2], 0);
    table->min_column = d.min_column;
    table->max_column = d.max_column;
    iinfo->table_reginfo = table;
    iinfo->flags |= VARLUNE_HANDLER_OWNS_IINFO;
    if (d.debug_token != nullptr)
        VARLUNE_DEBUGMSGTL(d.debug_token, "Registering table %s as a table iterator\n", d.name);
    varlune_table_iterator_register(reg, iinfo);
}

} // namespace varlune::agent
