// The self-update's checks of a 100 MB download: the Ed25519 signature over
// latest.json that vouches for the digest, then the download's SHA-256 digest
// written as text and compared with the signed one. Target: under 150 ms on
// one core.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "../tests/support/release_signer.h"
#include "base/ascii.h"
#include "platform/crypto.h"
#include "update/release.h"

namespace {

constexpr std::size_t DOWNLOAD_BYTES = 100 * 1024 * 1024;

const std::string& download() {
    static const std::string bytes = [] {
        std::string b(DOWNLOAD_BYTES, '\0');
        std::mt19937_64 random(7);
        for (std::size_t i = 0; i + 8 <= b.size(); i += 8) {
            std::uint64_t v = random();
            std::memcpy(b.data() + i, &v, 8);
        }
        b[0] = 0x7f, b[1] = 'E', b[2] = 'L', b[3] = 'F';
        return b;
    }();
    return bytes;
}

std::string digest_text(std::string_view bytes) {
    std::string text;
    update::hex_lower(platform::sha256(bytes), text);
    return text;
}

void BM_DownloadDigestAndSignature(benchmark::State& state) {
    const std::string& bytes = download();
    const std::string named = digest_text(bytes);
    const std::string latest_json =
        R"({"version":"0.2.5","exe":"https://morvane.dev/releases/morvane-0.2.5","sha256":")" + named +
        R"("})";
    test_support::ReleaseSigner signer;
    const std::string signature = signer.sign(latest_json);
    auto key = platform::Ed25519Key::from_raw(signer.public_key());
    for (auto _ : state) {
        bool signed_ok = key->verifies(latest_json, signature);
        bool same = base::equals_ignoring_ascii_case(digest_text(bytes), named);
        if (!same || !signed_ok) state.SkipWithError("the download did not verify");
        benchmark::DoNotOptimize(same);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK(BM_DownloadDigestAndSignature)->Unit(benchmark::kMillisecond)->UseRealTime();
