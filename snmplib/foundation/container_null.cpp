// The null container accepts every operation and keeps nothing: a stand-in
// where a caller needs a container but not its contents.
#include <varlune/container.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/tools.h>

#include "foundation/container_internal.h"

namespace {

int null_init(varlune_container *) {
    VARLUNE_DEBUGMSGTL("container:null:", "in\n");
    return 0;
}

size_t null_size(varlune_container *) {
    VARLUNE_DEBUGMSGTL("container:null:size", "in\n");
    return 0;
}

int null_free(varlune_container *c) {
    VARLUNE_DEBUGMSGTL("container:null:free", "in\n");
    varlune_free(c);
    return 0;
}

int null_insert(varlune_container *, const void *) {
    VARLUNE_DEBUGMSGTL("container:null:insert", "in\n");
    return 0;
}

int null_remove(varlune_container *, const void *) {
    VARLUNE_DEBUGMSGTL("container:null:remove", "in\n");
    return 0;
}

void *null_find(varlune_container *, const void *) {
    VARLUNE_DEBUGMSGTL("container:null:find", "in\n");
    return nullptr;
}

void *null_find_next(varlune_container *, const void *) {
    VARLUNE_DEBUGMSGTL("container:null:find_next", "in\n");
    return nullptr;
}

varlune_void_array *null_get_subset(varlune_container *, void *) {
    VARLUNE_DEBUGMSGTL("container:null:get_subset", "in\n");
    return nullptr;
}

void null_for_each(varlune_container *, varlune_container_obj_func *, void *) {
    VARLUNE_DEBUGMSGTL("container:null:for_each", "in\n");
}

void null_clear(varlune_container *, varlune_container_obj_func *, void *) {
    VARLUNE_DEBUGMSGTL("container:null:clear", "in\n");
}

const container_factory null_factory = {"null", null_container_new};

const container_factory *get_null_factory() {
    VARLUNE_DEBUGMSGTL("container:null:get_null_factory", "in\n");
    return &null_factory;
}

} // namespace

extern "C" {

varlune_container *null_container_new(void) noexcept {
    VARLUNE_DEBUGMSGTL("container:null:get_null", "in\n");
    auto *c = static_cast<varlune_container *>(varlune_calloc(1, sizeof(varlune_container)));
    if (!c) {
        snmp_log(LOG_ERR, "couldn't allocate memory\n");
        return nullptr;
    }
    c->get_size = null_size;
    c->init = null_init;
    c->cfree = null_free;
    c->insert = null_insert;
    c->remove = null_remove;
    c->find = null_find;
    c->find_next = null_find_next;
    c->get_subset = null_get_subset;
    c->for_each = null_for_each;
    c->clear = null_clear;
    return c;
}

int varlune_container_null_init(void) noexcept {
    return container_factory_register("null", get_null_factory(), nullptr);
}
}
