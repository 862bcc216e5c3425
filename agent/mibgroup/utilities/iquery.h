// Internal query sessions: sessions over the callback transport into the
// agent itself, whose requests pass its normal processing and access
// control. Each returns an open session the caller closes, or null.
#pragma once

#include <cstddef>

#include <varlune/pdu.h>
#include <varlune/session.h>

varlune_session *iquery_open_session(const char *sec_name, int version, int sec_model,
                                     int sec_level, const u_char *engine_id, size_t engine_id_len);
varlune_session *iquery_open_user_session(const char *name);
varlune_session *iquery_open_community_session(const char *community, int version);
varlune_session *iquery_open_pdu_session(varlune_pdu *pdu);
