// The C interface over StreamInfo and Outlet. Every function that may throw runs in the boundary's
// guard, which reports the failure through lsl_last_error.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "api_config.hpp"
#include "clock.hpp"
#include "lsl_boundary.hpp"
#include "lsl_c.h"
#include "outlet.hpp"
#include "stream_info.hpp"

using ostrelle::lsl::guarded;
using ostrelle::lsl::guardedCode;
using ostrelle::lsl::Outlet;
using ostrelle::lsl::recordError;
using ostrelle::lsl::StreamInfo;

// What a C caller holds as an lsl_streaminfo. Creating, copying and lsl_get_info each allocate a
// new one, and the caller releases each with lsl_destroy_streaminfo.
struct lsl_streaminfo_struct_ {
    StreamInfo info;
};

// Outlet can be neither copied nor moved, so it has to be constructed directly in this member, as
// lsl_create_outlet_ex does.
struct lsl_outlet_struct_ {
    Outlet outlet;
};

namespace {

constexpr int32_t kLibraryVersion = 117;

// An XML handle is pugixml's bare node pointer and owns nothing. A null handle becomes an empty
// node, on which lookups give empty results, so a chain of lsl_child calls may run past a missing
// element without a check.
pugi::xml_node node(lsl_xml_ptr e) { return pugi::xml_node(reinterpret_cast<pugi::xml_node_struct*>(e)); }
lsl_xml_ptr handle(pugi::xml_node n) { return reinterpret_cast<lsl_xml_ptr>(n.internal_object()); }

// Shared path of the three push functions. The null check sits outside the guard because
// recordError cannot throw.
int32_t pushSample(lsl_outlet out, const float* data, double timestamp) {
    if (!out || !data) {
        recordError("lsl_push_sample: null outlet or data");
        return lsl_argument_error;
    }
    return guardedCode([&] {
        // A timestamp of 0.0 stands for "now" and is replaced by the clock's reading here, so a
        // literal 0.0 never reaches a consumer.
        out->outlet.push(data, timestamp == 0.0 ? ostrelle::lsl::localClock() : timestamp);
        return int32_t{lsl_no_error};
    });
}

}  // namespace

extern "C" {

int32_t lsl_protocol_version(void) { return ostrelle::lsl::kProtocolVersion; }
int32_t lsl_library_version(void) { return kLibraryVersion; }
double lsl_local_clock(void) { return ostrelle::lsl::localClock(); }
// Points into the calling thread's own string, which the next failure on that thread overwrites;
// copy the text to keep it.
const char* lsl_last_error(void) { return ostrelle::lsl::lastError(); }
void lsl_destroy_string(char* s) { std::free(s); }

lsl_streaminfo lsl_create_streaminfo(const char* name, const char* type, int32_t channel_count, double nominal_srate,
                                     lsl_channel_format_t channel_format, const char* source_id) {
    return guarded(lsl_streaminfo{nullptr}, [&] {
        const ostrelle::lsl::StreamIdentity identity{
            name ? name : "",          type ? type : "", channel_count, nominal_srate, static_cast<int>(channel_format),
            source_id ? source_id : ""};
        const auto& config = ostrelle::lsl::processApiConfig();
        return new lsl_streaminfo_struct_{StreamInfo(identity, config.sessionId, "")};
    });
}

lsl_streaminfo lsl_copy_streaminfo(lsl_streaminfo info) {
    if (!info) return nullptr;
    return guarded(lsl_streaminfo{nullptr}, [&] { return new lsl_streaminfo_struct_{info->info}; });
}

void lsl_destroy_streaminfo(lsl_streaminfo info) { delete info; }

// The getters that read a field need a live handle: none of them checks for null or runs in a
// guard.
const char* lsl_get_name(lsl_streaminfo info) { return info->info.field("name"); }
const char* lsl_get_type(lsl_streaminfo info) { return info->info.field("type"); }
int32_t lsl_get_channel_count(lsl_streaminfo info) { return info->info.channelCount(); }
double lsl_get_nominal_srate(lsl_streaminfo info) { return info->info.nominalSrate(); }
lsl_channel_format_t lsl_get_channel_format(lsl_streaminfo info) {
    return static_cast<lsl_channel_format_t>(info->info.channelFormat());
}
const char* lsl_get_source_id(lsl_streaminfo info) { return info->info.field("source_id"); }
int32_t lsl_get_version(lsl_streaminfo /*info*/) { return ostrelle::lsl::kProtocolVersion; }
double lsl_get_created_at(lsl_streaminfo info) { return info->info.createdAt(); }
const char* lsl_get_uid(lsl_streaminfo info) { return info->info.field("uid"); }
const char* lsl_get_session_id(lsl_streaminfo info) { return info->info.field("session_id"); }
const char* lsl_get_hostname(lsl_streaminfo info) { return info->info.field("hostname"); }

// The copy comes from malloc because lsl_destroy_string releases it with free. Null means failure,
// with the reason in lsl_last_error.
char* lsl_get_xml(lsl_streaminfo info) {
    return guarded(static_cast<char*>(nullptr), [&] {
        const std::string xml = info->info.fullinfoXml();
        char* copy = static_cast<char*>(std::malloc(xml.size() + 1));
        if (!copy) throw std::bad_alloc();
        std::memcpy(copy, xml.c_str(), xml.size() + 1);
        return copy;
    });
}

// A null argument, a query that does not match and one that throws all give 0; of these, only the
// throw records an error text.
int32_t lsl_stream_info_matches_query(lsl_streaminfo info, const char* query) {
    return guarded(int32_t{0}, [&] { return info && query && info->info.matches(query) ? 1 : 0; });
}

// The node belongs to info and dies with it. Complete the description before creating an outlet,
// whose constructor renders the full info text once.
lsl_xml_ptr lsl_get_desc(lsl_streaminfo info) { return handle(info->info.desc()); }
lsl_xml_ptr lsl_append_child(lsl_xml_ptr e, const char* name) { return handle(node(e).append_child(name)); }
// Returns the parent e, not the new child as lsl_append_child does, so that siblings can be added
// in a row.
lsl_xml_ptr lsl_append_child_value(lsl_xml_ptr e, const char* name, const char* value) {
    node(e).append_child(name).text().set(value);
    return e;
}
lsl_xml_ptr lsl_first_child(lsl_xml_ptr e) { return handle(node(e).first_child()); }
lsl_xml_ptr lsl_next_sibling(lsl_xml_ptr e) { return handle(node(e).next_sibling()); }
lsl_xml_ptr lsl_child(lsl_xml_ptr e, const char* name) { return handle(node(e).child(name)); }
int32_t lsl_empty(lsl_xml_ptr e) { return node(e).empty() ? 1 : 0; }
const char* lsl_name(lsl_xml_ptr e) { return node(e).name(); }
const char* lsl_child_value_n(lsl_xml_ptr e, const char* name) { return node(e).child_value(name); }

lsl_outlet lsl_create_outlet_ex(lsl_streaminfo info, int32_t chunk_size, int32_t max_buffered,
                                lsl_transport_options_t flags) {
    (void)chunk_size;  // every sample is sent as soon as it is pushed
    if (!info) {
        recordError("lsl_create_outlet: null stream info");
        return nullptr;
    }
    return guarded(lsl_outlet{nullptr}, [&] {
        // With neither buffer-size flag, 360 at a nominal rate of 250 gives 90000 samples, and at
        // rate 0 it gives 36000, using the assumed rate of 100. With transp_bufsize_thousandths,
        // 500 at 250 gives 125. Zero or negative values give 1.
        const std::size_t buffered = ostrelle::lsl::bufferedSamples(max_buffered, flags, info->info.nominalSrate());
        // The outlet works on its own copy of the info, so the caller may destroy info afterwards.
        // If a socket cannot be made, the constructor throws and the caller gets null.
        return new lsl_outlet_struct_{Outlet(info->info, buffered, ostrelle::lsl::processApiConfig())};
    });
}

lsl_outlet lsl_create_outlet(lsl_streaminfo info, int32_t chunk_size, int32_t max_buffered) {
    return lsl_create_outlet_ex(info, chunk_size, max_buffered, transp_default);
}

// No other thread may still be pushing to or waiting on this outlet.
void lsl_destroy_outlet(lsl_outlet out) { delete out; }

// The copy carries the uid, creation time, host name and ports the outlet assigned, which the info
// passed at creation does not have.
lsl_streaminfo lsl_get_info(lsl_outlet out) {
    if (!out) return nullptr;
    return guarded(lsl_streaminfo{nullptr}, [&] { return new lsl_streaminfo_struct_{out->outlet.info()}; });
}

int32_t lsl_have_consumers(lsl_outlet out) { return out && out->outlet.haveConsumers() ? 1 : 0; }
// A null outlet returns 0 at once, without waiting for the timeout or recording an error.
int32_t lsl_wait_for_consumers(lsl_outlet out, double timeout) {
    return guarded(int32_t{0}, [&] { return out && out->outlet.waitForConsumers(timeout) ? 1 : 0; });
}

int32_t lsl_push_sample_f(lsl_outlet out, const float* data) { return pushSample(out, data, 0.0); }
int32_t lsl_push_sample_ft(lsl_outlet out, const float* data, double timestamp) {
    return pushSample(out, data, timestamp);
}
int32_t lsl_push_sample_ftp(lsl_outlet out, const float* data, double timestamp, int32_t /*pushthrough*/) {
    return pushSample(out, data, timestamp);
}

}  // extern "C"
