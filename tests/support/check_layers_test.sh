#!/bin/sh
# scripts/check-layers passes on the tree, and on a copy of it fails for each
# planted include below with the line that names the fault.
#   check_layers_test.sh SOURCE_DIR
set -u
top=$1
check="$top/scripts/check-layers"
copy=$(mktemp -d "${TMPDIR:-/tmp}/varlune-layers.XXXXXX")
trap 'rm -rf "$copy"' EXIT INT TERM

if ! out=$("$check" "$top"); then
  printf 'the tree itself fails the layer check:\n%s\n' "$out"
  exit 1
fi
for folder in snmplib platform agent apps include scripts; do
  cp -R "$top/$folder" "$copy/$folder"
done

failed=0
# file | planted line | what the report must say
while IFS='|' read -r file line expected; do
  [ -n "$file" ] || continue
  cp "$copy/$file" "$copy/$file.orig"
  printf '%s\n' "$line" >>"$copy/$file"
  if out=$("$check" "$copy"); then
    echo "FAIL: $file with '$line' passed the check"
    failed=1
  elif ! printf '%s\n' "$out" | grep -F -q -- "$file:" ||
       ! printf '%s\n' "$out" | grep -F -q -- "$expected"; then
    printf "FAIL: %s with '%s' did not report '%s':\n%s\n" "$file" "$line" "$expected" "$out"
    failed=1
  else
    echo "ok: $file: $line"
  fi
  mv "$copy/$file.orig" "$copy/$file"
done <<'EOF'
snmplib/ber/asn1.cpp|#include <varlune/varlune.h>|the umbrella <varlune/varlune.h> inside the library
snmplib/foundation/callback.cpp|#include <unistd.h>|<unistd.h> outside platform/
snmplib/mib/mib_tree.cpp|#include <sys/socket.h>|<sys/socket.h> outside platform/
snmplib/foundation/callback.cpp|#include <varlune/mib.h>|foundation includes varlune/mib.h of the mib layer above it
snmplib/foundation/snmp_debug.cpp|#include "engine/transport_spi.h"|foundation includes snmplib/engine/transport_spi.h of the engine layer above it
platform/posix/clock.cpp|#include <varlune/logging.h>|platform includes varlune/logging.h of the foundation layer above it
snmplib/engine/snmp_client.cpp|#include <varlune/vacm.h>|engine includes varlune/vacm.h of the security layer above it
snmplib/security/usm_in.cpp|#include "engine/snmp_session_internal.h"|security reaches the engine only through
snmplib/mib/mib_print.cpp|#include "security/usm_users_internal.h"|snmplib/security/usm_users_internal.h is private to snmplib/security/
snmplib/transports/udp_ipv4.cpp|#include "engine/tdomain_internal.h"|snmplib/engine/tdomain_internal.h is private to snmplib/engine/
snmplib/engine/snmp_client.cpp|#include <varlune/not_classified.h>|varlune/not_classified.h has no layer
agent/snmp_agent.cpp|#include <unistd.h>|the agent's allowed list is AGENT_POSIX_ALLOWED
EOF

# The allowed lists only shrink: an entry whose include or file went fails.
sed -i '/#include <sys\/time.h>/d' "$copy/agent/agent_uptime.cpp"
rm "$copy/agent/winservice.cpp"
out=$("$check" "$copy")
for expected in "allowed entry no longer used: agent/agent_uptime.cpp -> sys/time.h" \
                "allowed entry for a missing file: agent/winservice.cpp -> unistd.h"; do
  if ! printf '%s\n' "$out" | grep -F -q "$expected"; then
    printf "FAIL: not reported: '%s':\n%s\n" "$expected" "$out"
    failed=1
  else
    echo "ok: $expected"
  fi
done
exit $failed
