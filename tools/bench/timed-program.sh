#!/usr/bin/env bash
# Put in place of the program by tools/simulate.sh (--app), in the folder beside the tools' stand-ins: wraps
# each stand-in so that its own run time goes to the bench report, then runs the bench host from that
# folder, where the program would look for its tools and images.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
for tool in esptool dfu-util; do
  mv "$here/$tool" "$here/$tool.standin"
  cat >"$here/$tool" <<WRAPPER
#!/usr/bin/env bash
started=\${EPOCHREALTIME/./}
# The module's flash under the tool's own name, where the simulated board looks for what was written.
esp_flash="$here/$tool.flash" "$here/$tool.standin" "\$@"
code=\$?
ended=\${EPOCHREALTIME/./}
echo "\${ended}000 tool $tool \$((ended - started)) \$*" >>"\$SENTROX_BENCH_REPORT"
exit \$code
WRAPPER
  chmod +x "$here/$tool"
done
cp "$SENTROX_BENCH_HOST" "$here/bench-host"
exec "$here/bench-host"
