#!/bin/bash
# Runs the program for the WebDriver session and records how it ended, so that tests can wait
# for the process and read its exit status.
"$TEVRA_REAL_BINARY" "$@" &
child=$!
[ -n "$TEVRA_EXIT_FILE" ] && echo "$$" > "$TEVRA_EXIT_FILE.pid" && echo "$child" > "$TEVRA_EXIT_FILE.child"
trap 'kill -TERM "$child" 2>/dev/null' TERM INT
while true; do
  wait "$child"
  status=$?
  # `wait` also returns when a trapped signal arrives; go on until the child is gone.
  kill -0 "$child" 2>/dev/null || break
done
if [ -n "$TEVRA_EXIT_FILE" ]; then
  echo "$status" > "$TEVRA_EXIT_FILE.tmp" && mv "$TEVRA_EXIT_FILE.tmp" "$TEVRA_EXIT_FILE"
fi
exit "$status"
