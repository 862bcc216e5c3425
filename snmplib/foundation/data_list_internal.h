// What the data-list unit keeps to itself: the reset that tests use between
// cases, since registrations otherwise live as long as the process.
#pragma once

// Drops every persistence registration: their STORE_DATA callbacks and
// directives are unregistered and the records freed. The lists registered
// stay their owners'.
void vl_data_list_forget_registrations();
