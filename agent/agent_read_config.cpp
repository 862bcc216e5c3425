// Registration wrappers for the agent's own directives: modules register
// into the file type named by the application, whatever that name is.
#include <varlune/agent/agent_read_config.h>
#include <varlune/debug.h>

extern "C" {

config_token_handler *orvand_register_config_handler(const char *token, config_parse_fn *parser,
                                                     config_release_fn *releaser,
                                                     const char *help) noexcept {
    VARLUNE_DEBUGMSGTL("orvand_register_app_config_handler", "registering .conf token for \"%s\"\n",
                       token);
    return register_config_handler(nullptr, token, parser, releaser, help);
}

config_token_handler *
orvand_register_const_config_handler(const char *token, void (*parser)(const char *, const char *),
                                     config_release_fn *releaser, const char *help) noexcept {
    VARLUNE_DEBUGMSGTL("orvand_register_app_config_handler", "registering .conf token for \"%s\"\n",
                       token);
    return register_const_config_handler(nullptr, token, parser, releaser, help);
}

void orvand_unregister_config_handler(const char *token) noexcept {
    unregister_config_handler(nullptr, token);
}

void orvand_store_config_line(const char *line) noexcept {
    read_app_config_store(line);
}

} // extern "C"
