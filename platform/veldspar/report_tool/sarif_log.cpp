/*
 * Builds the SARIF log by joining strings, from the inside out: sarifLog writes the run and calls
 * resultJson for each race, which puts together locations, heap sites, thread flows and the
 * fingerprint. Accesses, heap sites and stack frames all become locations through locationJson.
 * Texts taken from a report go through jsonString, while fixed keys, numbers and the hex
 * fingerprint are written as they are. Commas are placed by hand, so an optional part has to bring
 * its own.
 */
#include "sarif_log.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "frame_text.h"
#include "heap_site_text.h"
#include "json_text.h"
#include "source_uri.h"
#include "summary_text.h"

namespace {

const char kRuleId[] = "data-race";
// The version belongs to the key: if the text that fingerprintOf hashes changes, the key should
// change too, or old and new values would be compared as alike.
const char kFingerprintKey[] = "dataRaceAccesses/v1";

std::string messageJson(const std::string& text) { return "{\"text\":" + jsonString(text) + "}"; }

// A file the report could not name reads "<unknown>" in an access and "??"
// in a frame; such a location has a message only, as has one named relative
// to a directory the report does not give (glibc's "nptl/pthread_create.c").
std::string locationJson(const std::string& file, long line, const std::string& function,
                         const std::string& message, const std::string& root) {
    std::string json = "{";
    if (!file.empty() && file[0] == '/') {
        ArtifactUri_s artifact = artifactUri(file, root);
        json += "\"physicalLocation\":{\"artifactLocation\":{\"uri\":" + jsonString(artifact.uri);
        // The name must match the key that sarifLog writes under originalUriBaseIds.
        if (artifact.underRoot) json += ",\"uriBaseId\":\"SRCROOT\"";
        json += "}";
        if (line >= 1) json += ",\"region\":{\"startLine\":" + std::to_string(line) + "}";
        json += "},";
    }
    if (function != "??")
        json += "\"logicalLocations\":[{\"fullyQualifiedName\":" + jsonString(function) +
                ",\"kind\":\"function\"}],";
    // The message is written in every case and comes last, which is why each optional part above
    // can end in a comma.
    return json + "\"message\":" + messageJson(message) + "}";
}

// The race's two accesses by file and line, each file relative to the root
// when under it and else by its last name, so that no address and no place
// of a checkout or build tree changes it, nor which of a statement's read
// and write (x++) met first: FNV-1a's 64 bits of their text, in their
// sorted order.
std::string fingerprintOf(const RaceReport_s& report, const std::string& root) {
    std::string texts[2];
    for (int i = 0; i < 2; ++i) {
        const ReportedAccess_s& access = report.accesses[i];
        ArtifactUri_s artifact = artifactUri(access.file, root);
        // Without a slash rfind gives npos, and npos + 1 is 0, so a name such as "<unknown>" is
        // kept whole.
        std::string file = artifact.underRoot ? artifact.uri : access.file.substr(access.file.rfind('/') + 1);
        texts[i] = file + ":" + std::to_string(access.line);
    }
    if (texts[1] < texts[0]) std::swap(texts[0], texts[1]);
    uint64_t hash = 14695981039346656037ull;
    // The product wraps modulo 2^64, as FNV-1a intends. unsigned char keeps bytes above 0x7f from
    // being sign-extended into the hash, and the newline marks where one access ends.
    for (unsigned char c : texts[0] + "\n" + texts[1]) hash = (hash ^ c) * 1099511628211ull;
    // Sixteen hex digits, zero-padded, and the terminating null.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

std::string accessText(const ReportedAccess_s& access) {
    return "Thread " + access.thread + (access.isWrite ? " writes " : " reads ") + access.variable;
}

std::string threadFlowJson(const ReportedAccess_s& access, const std::string& root) {
    std::string json = "{\"message\":" + messageJson(accessText(access)) + ",\"locations\":[";
    for (size_t depth = 0; depth < access.frames.size(); ++depth) {
        // Frames are stored innermost first, so they are read backwards: of three frames, depth 0
        // takes frames[2] and depth 2 takes frames[0], the access itself.
        const std::string& frame = access.frames[access.frames.size() - 1 - depth];
        FrameParts_s parts = frameParts(frame);
        if (depth > 0) json += ",";
        json += "{\"location\":" + locationJson(parts.file, parts.line, parts.function, frame, root) +
                ",\"nestingLevel\":" + std::to_string(depth) + "}";
    }
    return json + "]}";
}

std::string resultJson(const DistinctRace_s& race, const std::string& root) {
    const ReportedAccess_s* accesses = race.first.accesses;
    SummaryRace_s summary = summaryRaceOf(race);
    std::string text = raceText(summary) + " (" + summary.count + ")";
    std::string json = "{\"ruleId\":\"" + std::string(kRuleId) + "\",\"ruleIndex\":0,\"level\":\"error\"," +
                       "\"message\":" + messageJson(text) + ",\"locations\":[";
    for (int i = 0; i < 2; ++i) {
        if (i > 0) json += ",";
        // File and line come from the access, only the function from its frame 0, so an access
        // with an empty stack still has its place.
        json += locationJson(accesses[i].file, accesses[i].line, firstFrameFunction(accesses[i]),
                             accessText(accesses[i]), root);
    }
    json += "]";
    std::string sites;
    HeapSite_s site;
    for (int i = 0; i < 2; ++i) {
        // When both accesses have the same variable text they name the same site, which is listed
        // once.
        if (!heapSiteOf(accesses[i].variable, site) ||
            (i == 1 && accesses[1].variable == accesses[0].variable))
            continue;
        sites += (sites.empty() ? "" : ",") + locationJson(site.file, site.line, site.function,
                                                           "Heap block allocated in " + site.function, root);
    }
    if (!sites.empty()) json += ",\"relatedLocations\":[" + sites + "]";
    std::string flows;
    for (int i = 0; i < 2; ++i) {
        // An access without frames gets no thread flow, and if neither has any, codeFlows is left
        // out rather than written empty.
        if (accesses[i].frames.empty()) continue;
        flows += (flows.empty() ? "" : ",") + threadFlowJson(accesses[i], root);
    }
    if (!flows.empty()) json += ",\"codeFlows\":[{\"threadFlows\":[" + flows + "]}]";
    json += ",\"partialFingerprints\":{\"" + std::string(kFingerprintKey) + "\":\"" +
            fingerprintOf(race.first, root) + "\"}";
    return json + ",\"occurrenceCount\":" + std::to_string(race.reports) + "}";
}

// The rule's position in this array is the ruleIndex 0 that resultJson writes, so a rule put
// before it would shift that index.
std::string driverJson() {
    return std::string("{\"name\":\"veldspar\",\"rules\":[{\"id\":\"") + kRuleId +
           "\",\"name\":\"DataRace\"," + "\"shortDescription\":" + messageJson("Data race") +
           ",\"fullDescription\":" +
           messageJson(
               "Two accesses to one memory address, at least one of them a write, were in "
               "flight at the same moment on two threads.") +
           ",\"defaultConfiguration\":{\"level\":\"error\"}}]}";
}

}  // namespace

std::string sarifLog(const std::vector<DistinctRace_s>& races, const std::string& sourceRoot) {
    std::string json =
        "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\","
        "\"runs\":[{\"tool\":{\"driver\":" +
        driverJson() + "},";
    if (!sourceRoot.empty())
        json += "\"originalUriBaseIds\":{\"SRCROOT\":{\"uri\":" + jsonString(rootUri(sourceRoot)) + "}},";
    json += "\"results\":[";
    // Each result starts on a line of its own; with no races the array holds just a newline and is
    // still valid JSON.
    for (size_t i = 0; i < races.size(); ++i)
        json += (i > 0 ? ",\n" : "\n") + resultJson(races[i], sourceRoot);
    return json + "\n]}]}\n";
}
