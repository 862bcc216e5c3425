/*
 * Data lists: small singly linked lists of named pointers, each node with
 * the function that frees its data, found by name. A list can also be
 * registered for persistence: each node is then written as a line of a
 * persistent file at store time and read back by a directive.
 */
#ifndef VARLUNE_DATA_LIST_H
#define VARLUNE_DATA_LIST_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

typedef void(varlune_data_list_free_fn)(void *data);
/* Writes the node data's text at buffer (room bytes, terminator included);
 * 0 when it wrote a value. */
typedef int(varlune_data_list_save_fn)(char *buffer, size_t room, void *data);
/* New node data from the text after the node name, or null to drop the line. */
typedef void *(varlune_data_list_read_fn)(char *text, size_t length);

/* Nodes keep insertion order; names compare exactly, and of several nodes
 * with one name the first is found. */
typedef struct varlune_data_list_s {
    struct varlune_data_list_s *next;
    char *name; /* the node's own copy */
    void *data;
    varlune_data_list_free_fn *free_func; /* may be null */
} varlune_data_list;

/* A persistence registration. */
typedef struct varlune_data_list_saveinfo_s {
    varlune_data_list **datalist;
    char *type; /* configuration file type */
    char *token;
    varlune_data_list_save_fn *data_list_save_ptr;
    varlune_data_list_read_fn *data_list_read_ptr;
    varlune_data_list_free_fn *data_list_free_ptr;
} varlune_data_list_saveinfo;

/* The line buffer of a persistent line: token, name and saved value. */
#define VARLUNE_DATA_LIST_LINE_SIZE 4096

/* A new node with a copy of the name; null for a null name or out of memory. */
VARLUNE_EXPORT varlune_data_list *
varlune_create_data_list(const char *name, void *data,
                         varlune_data_list_free_fn *free_func) VARLUNE_NOEXCEPT;
/* Appends the node (a duplicate name is warned about and appended). */
VARLUNE_EXPORT void varlune_add_list_data(varlune_data_list **head,
                                          varlune_data_list *node) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void *varlune_get_list_data(varlune_data_list *head,
                                           const char *name) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_data_list *varlune_get_list_node(varlune_data_list *head,
                                                        const char *name) VARLUNE_NOEXCEPT;
/* Unlinks and frees the first node of that name; 0, or 1 when none. */
VARLUNE_EXPORT int varlune_remove_list_node(varlune_data_list **head,
                                            const char *name) VARLUNE_NOEXCEPT;
/* Frees the node's data (through its free function) and name; the node
 * itself stays. */
VARLUNE_EXPORT void varlune_free_list_data(varlune_data_list *node) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_free_all_list_data(varlune_data_list *head) VARLUNE_NOEXCEPT;

/*
 * Registers *head for persistence under the token: with a save function its
 * nodes are written at store time to the persistent file of the type (the
 * application's when null), with a read function the token becomes a
 * directive of that type whose lines are read back into the list, their
 * data made by the read function and freed by free_func.
 */
VARLUNE_EXPORT void
varlune_data_list_register_save(varlune_data_list **head, const char *type, const char *token,
                                varlune_data_list_save_fn *save_func,
                                varlune_data_list_read_fn *read_func,
                                varlune_data_list_free_fn *free_func) VARLUNE_NOEXCEPT;
/* The STORE_DATA callback of a registration (the client argument). */
VARLUNE_EXPORT int varlune_save_all_data_callback(int major, int minor, void *serverarg,
                                                  void *clientarg) VARLUNE_NOEXCEPT;
/* The parse function of a registered list's directive. */
VARLUNE_EXPORT void varlune_read_data_callback(const char *token, char *line) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
