#!/bin/sh
# Runs the app WebKitWebDriver asked for and writes its exit status to $OSTRELLE_EXIT_STATUS_FILE, so a
# test can see how the app ended after its window closed.
"$OSTRELLE_APP" "$@"
status=$?
echo "$status" > "$OSTRELLE_EXIT_STATUS_FILE"
exit "$status"
