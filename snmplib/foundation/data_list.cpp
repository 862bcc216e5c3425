// Data lists: named pointers in small singly linked lists, and their
// persistence as lines of a persistent file written at store time and read
// back by a directive of the same token.
#include <cstring>
#include <string>

#include <varlune/asn1_types.h>
#include <varlune/callback.h>
#include <varlune/data_list.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/tools.h>

#include "foundation/data_list_internal.h"

namespace {

// The registrations whose directives are known, named by token; the data of
// each node is its saveinfo (not owned here).
varlune_data_list *saveinfo_head = nullptr;
// Every registration, for the reset; nodes named by token as well.
varlune_data_list *all_registrations = nullptr;

varlune_data_list *first_named(varlune_data_list *node, const char *name) {
    if (!name)
        return nullptr;
    for (; node; node = node->next)
        if (node->name && std::strcmp(node->name, name) == 0)
            return node;
    return nullptr;
}

void free_saveinfo(varlune_data_list_saveinfo *info) {
    if (!info)
        return;
    varlune_free(info->type);
    varlune_free(info->token);
    varlune_free(info);
}

// Writes one node's line into a buffer of VARLUNE_DATA_LIST_LINE_SIZE; false
// when the node is not to be stored. A token and name that leave no room
// within the buffer are reported and skipped: the line cannot be cut short,
// as a shortened name would come back as another node.
bool build_line(const varlune_data_list_saveinfo *info, const varlune_data_list *node, char *line) {
    constexpr size_t size = VARLUNE_DATA_LIST_LINE_SIZE;
    const size_t name_length = std::strlen(node->name);
    // The hex form, "0x" and two digits an octet, is the longer one.
    std::string name(name_length * 2 + 3, '\0');
    char *name_end = read_config_save_octet_string(
        name.data(), reinterpret_cast<const u_char *>(node->name), name_length);
    name.resize(name_end ? static_cast<size_t>(name_end - name.data()) : 0);
    const size_t token_length = std::strlen(info->token);
    // token, blank, name, blank and the terminator.
    if (token_length + name.size() + 3 > size) {
        snmp_log(LOG_WARNING,
                 "varlune_save_all_data_callback: the %s entry of a %zu-byte name does not fit "
                 "in a line of %zu bytes, not saved\n",
                 info->token, name_length, size);
        return false;
    }
    size_t used = 0;
    std::memcpy(line, info->token, token_length);
    used += token_length;
    line[used++] = ' ';
    std::memcpy(line + used, name.data(), name.size());
    used += name.size();
    line[used++] = ' ';
    line[used] = '\0';
    const int rc = info->data_list_save_ptr(line + used, size - used, node->data);
    // Whatever the save function did, the line ends inside the buffer.
    line[size - 1] = '\0';
    return rc == 0;
}

} // namespace

void vl_data_list_forget_registrations() {
    while (varlune_data_list *node = all_registrations) {
        all_registrations = node->next;
        auto *info = static_cast<varlune_data_list_saveinfo *>(node->data);
        if (info->data_list_save_ptr)
            snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA,
                                     varlune_save_all_data_callback, info, 1);
        if (info->data_list_read_ptr)
            unregister_config_handler(info->type, info->token);
        free_saveinfo(info);
        varlune_free(node->name);
        varlune_free(node);
    }
    while (varlune_data_list *node = saveinfo_head) {
        saveinfo_head = node->next;
        varlune_free(node->name);
        varlune_free(node);
    }
}

extern "C" {

varlune_data_list *varlune_create_data_list(const char *name, void *data,
                                            varlune_data_list_free_fn *free_func) noexcept {
    if (!name)
        return nullptr;
    auto *node = static_cast<varlune_data_list *>(varlune_calloc(1, sizeof(varlune_data_list)));
    if (!node)
        return nullptr;
    node->name = varlune_strdup(name);
    if (!node->name) {
        varlune_free(node);
        return nullptr;
    }
    node->data = data;
    node->free_func = free_func;
    return node;
}

void varlune_add_list_data(varlune_data_list **head, varlune_data_list *node) noexcept {
    if (!head) {
        varlune_assert_failed("((void *)0) != head", __FILE__, __LINE__);
        return;
    }
    if (!node) {
        varlune_assert_failed("((void *)0) != node", __FILE__, __LINE__);
        return;
    }
    if (!node->name) {
        varlune_assert_failed("((void *)0) != node->name", __FILE__, __LINE__);
        return;
    }
    VARLUNE_DEBUGMSGTL("data_list", "adding key '%s'\n", node->name);
    if (!*head) {
        *head = node;
        return;
    }
    varlune_data_list *tail = *head;
    for (varlune_data_list *at = *head; at; at = at->next) {
        if (at->name && std::strcmp(at->name, node->name) == 0) {
            varlune_assert_failed("!\"list key == is unique\"", __FILE__, __LINE__);
            snmp_log(LOG_WARNING, "WARNING: adding duplicate key '%s' to data list\n", node->name);
        }
        tail = at;
    }
    tail->next = node;
}

void *varlune_get_list_data(varlune_data_list *head, const char *name) noexcept {
    varlune_data_list *node = first_named(head, name);
    return node ? node->data : nullptr;
}

varlune_data_list *varlune_get_list_node(varlune_data_list *head, const char *name) noexcept {
    return first_named(head, name);
}

int varlune_remove_list_node(varlune_data_list **head, const char *name) noexcept {
    if (!head || !name)
        return 1;
    for (varlune_data_list **link = head; *link; link = &(*link)->next) {
        varlune_data_list *node = *link;
        if (node->name && std::strcmp(node->name, name) == 0) {
            *link = node->next;
            varlune_free_list_data(node);
            varlune_free(node);
            return 0;
        }
    }
    return 1;
}

void varlune_free_list_data(varlune_data_list *node) noexcept {
    if (!node)
        return;
    if (node->free_func && node->data)
        node->free_func(node->data);
    varlune_free(node->name);
    node->name = nullptr;
}

void varlune_free_all_list_data(varlune_data_list *head) noexcept {
    while (head) {
        varlune_data_list *next = head->next;
        varlune_free_list_data(head);
        varlune_free(head);
        head = next;
    }
}

void varlune_data_list_register_save(varlune_data_list **head, const char *type, const char *token,
                                     varlune_data_list_save_fn *save_func,
                                     varlune_data_list_read_fn *read_func,
                                     varlune_data_list_free_fn *free_func) noexcept {
    if (!save_func && !read_func)
        return;
    // Without a list or a token there is nothing to write or to read into.
    if (!head || !token)
        return;
    auto *info = static_cast<varlune_data_list_saveinfo *>(
        varlune_calloc(1, sizeof(varlune_data_list_saveinfo)));
    if (!type)
        type = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE);
    varlune_data_list *record = nullptr;
    if (info) {
        info->datalist = head;
        info->type = type ? varlune_strdup(type) : nullptr;
        info->token = varlune_strdup(token);
        info->data_list_save_ptr = save_func;
        info->data_list_read_ptr = read_func;
        info->data_list_free_ptr = free_func;
        record = varlune_create_data_list(token, info, nullptr);
    }
    if (!info || !info->token || (type && !info->type) || !record) {
        snmp_log(LOG_ERR, "couldn't malloc a varlune_data_list_saveinfo typedef");
        free_saveinfo(info);
        varlune_free_all_list_data(record);
        return;
    }
    record->next = all_registrations;
    all_registrations = record;

    if (save_func)
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA,
                               varlune_save_all_data_callback, info);
    if (read_func) {
        if (varlune_data_list *node = varlune_create_data_list(token, info, nullptr))
            varlune_add_list_data(&saveinfo_head, node);
        register_config_handler(info->type, token, varlune_read_data_callback, nullptr, nullptr);
    }
}

int varlune_save_all_data_callback(int, int, void *, void *clientarg) noexcept {
    auto *info = static_cast<varlune_data_list_saveinfo *>(clientarg);
    if (!info) {
        snmp_log(LOG_WARNING, "varlune_save_all_data_callback called with no passed data");
        return 0;
    }
    if (!info->datalist || !info->token || !info->data_list_save_ptr)
        return 0;
    char line[VARLUNE_DATA_LIST_LINE_SIZE];
    try {
        for (const varlune_data_list *node = *info->datalist; node; node = node->next) {
            if (!node->name)
                continue;
            if (build_line(info, node, line))
                read_config_store(info->type, line);
        }
    } catch (...) {
        snmp_log(LOG_ERR, "varlune_save_all_data_callback: out of memory, %s entries not saved\n",
                 info->token);
    }
    return 0;
}

void varlune_read_data_callback(const char *token, char *line) noexcept {
    auto *info =
        static_cast<varlune_data_list_saveinfo *>(varlune_get_list_data(saveinfo_head, token));
    if (!info) {
        snmp_log(LOG_WARNING,
                 "varlune_read_data_callback called without previously registered subparser");
        return;
    }
    if (!line || !info->data_list_read_ptr || !info->datalist)
        return;
    u_char *name = nullptr;
    size_t name_length = 0;
    char *rest = read_config_read_data(ASN_OCTET_STR, line, &name, &name_length);
    if (name && rest && *rest) {
        void *data = info->data_list_read_ptr(rest, std::strlen(rest));
        if (data) {
            varlune_data_list *node = varlune_create_data_list(reinterpret_cast<char *>(name), data,
                                                               info->data_list_free_ptr);
            if (node) {
                varlune_add_list_data(info->datalist, node);
            } else if (info->data_list_free_ptr) {
                info->data_list_free_ptr(data);
            }
        }
    }
    varlune_free(name);
}

} // extern "C"
