#!/bin/bash
# What linking libcrypto would cost every start of the tool: two empty programs, one
# linked with libcrypto (and using it, so the link is kept), started N times each,
# interleaved, with the ratio. The product loads libcrypto on first use instead.
#
#   bench/crypto_link_startup.sh [N]     (default 1000)
set -u
n=${1:-1000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'int main(void) { return 0; }\n' > "$dir/plain.c"
printf '#include <openssl/evp.h>\nint main(int argc, char **argv) { (void)argv; return argc > 9 ? EVP_MD_get_size(EVP_sha256()) : 0; }\n' > "$dir/linked.c"
cc -O2 -o "$dir/plain" "$dir/plain.c" && cc -O2 -o "$dir/linked" "$dir/linked.c" -lcrypto || exit 1
run() { local s e; s=$(date +%s%N); for ((i = 0; i < n; i++)); do "$1"; done; e=$(date +%s%N); echo $(((e - s) / n / 1000)); }
best_plain= best_linked=
for _ in 1 2 3; do
  p=$(run "$dir/plain"); l=$(run "$dir/linked")
  { [ -z "$best_plain" ] || [ "$p" -lt "$best_plain" ]; } && best_plain=$p
  { [ -z "$best_linked" ] || [ "$l" -lt "$best_linked" ]; } && best_linked=$l
done
echo "start and exit of an empty program ($n starts, least of 3 rounds, wall time)"
printf '  plain                   %6d us\n' "$best_plain"
printf '  linked with libcrypto   %6d us   %s x plain, +%d us per start\n' "$best_linked" \
  "$(awk -v a="$best_linked" -v b="$best_plain" 'BEGIN { printf "%.2f", a / b }')" "$((best_linked - best_plain))"
