// Authorization of received notifications: the access-control views that
// admit a notification's trap OID for logging, running programs and
// forwarding, computed once per notification and checked per handler.
#pragma once

#include "brisold_handlers.h"

// Puts the authorization handler at the head of the authorization list and
// registers the access-control directives and "disableAuthorization".
void init_brisold_auth() noexcept;

int brisold_auth_handler(varlune_pdu *pdu, varlune_transport *transport,
                         trap_handler_entry *handler) noexcept;

// Whether the notification being handled is authorized for every view type
// in the mask (always with "disableAuthorization").
int check_auth_types(unsigned int authtypes) noexcept;

// Forgets the mask of the previous notification.
void brisold_auth_reset() noexcept;
