// Cost of answering a discovery query on a 16-channel description: what consumers send, and the
// dearest queries a peer can still get evaluated (see lsl/src/peer_query.hpp).
#include <benchmark/benchmark.h>

#include <string>

#include "peer_query.hpp"
#include "stream_info.hpp"

namespace {

using ostrelle::lsl::StreamInfo;

StreamInfo sixteenChannels() {
    StreamInfo info({"BenchStream", "EEG", 16, 500.0, 1, "bench-source"}, "default", "host");
    info.desc().append_child("manufacturer").text().set("Quorvane");
    pugi::xml_node channels = info.desc().append_child("channels");
    for (int i = 1; i <= 16; ++i) {
        pugi::xml_node channel = channels.append_child("channel");
        channel.append_child("label").text().set(("eeg" + std::to_string(i)).c_str());
        channel.append_child("type").text().set("EEG");
    }
    return info;
}

// unit repeated between head and tail for as long as the whole stays within the bound.
std::string filled(const std::string& head, const std::string& unit, const std::string& tail) {
    std::string query = head;
    while (query.size() + unit.size() + tail.size() <= ostrelle::lsl::PeerQueryBound{}.maxBytes) query += unit;
    return query + tail;
}

void BM_PeerQuery(benchmark::State& state, const std::string& query) {
    const StreamInfo info = sixteenChannels();
    if (!ostrelle::lsl::isBoundedQuery(query)) {
        state.SkipWithError("the query is beyond the bound");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(info.matches(query));
}

BENCHMARK_CAPTURE(BM_PeerQuery, Resolve, std::string("session_id='default' and type='EEG'"));
BENCHMARK_CAPTURE(BM_PeerQuery, Recovery,
                  std::string("channel_count='16' and name='BenchStream' and type='EEG' and source_id='bench-source' "
                              "and channel_format='float32'"));
BENCHMARK_CAPTURE(BM_PeerQuery, WorstStepsInAPredicate,
                  std::string("count(//node()//node()//node()//node()//node()//node()[count(//node()//node())>0])>0"));
BENCHMARK_CAPTURE(BM_PeerQuery, WorstStringsInPredicates, filled("count(//node()", "[string(..)]", ")>0"));
BENCHMARK_CAPTURE(BM_PeerQuery, WorstTermsInAPredicate, filled("count(//node()[1=1", " and string(..)!=''", "])>0"));

}  // namespace
