// The community-to-security-name table behind the com2sec directive.
#pragma once

#include <cstdint>

#include <varlune/community_map.h>

// One accepted directive line; the texts live inside the entry.
struct com2sec_entry {
    char secName[VARLUNE_COM2SEC_NAME_MAX + 1];
    char contextName[VARLUNE_COM2SEC_NAME_MAX + 1];
    com2sec_entry *next;
    uint32_t network; // network order
    uint32_t mask;    // network order
    char community[VARLUNE_COM2SEC_COMMUNITY_MAX + 1];
};

// The directive's release: frees every entry and empties the list.
void com2sec_list_free();

// The first entry, in the order of the configuration lines.
const com2sec_entry *com2sec_list_head();
