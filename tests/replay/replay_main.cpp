// tessavane-replay: plays a fixed series of generated host sessions through
// built plug-ins and holds the outputs to the last bit against golden
// digests, or one build against another. See docs/replay.md.

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "replay/clap_player.h"
#include "replay/lv2_player.h"

namespace tessavane::replay {
namespace {

const char* const usage =
    "usage: tessavane-replay [options] --build DIR (--check FILE | --write FILE | --list)\n"
    "       tessavane-replay [options] --compare OLD_DIR NEW_DIR\n"
    "  DIR: a build folder (holding bundles/tessavane.lv2 and clap/tessavane.clap) or a bundles folder\n"
    "  --check FILE     play the sessions and hold every digest to FILE's\n"
    "  --write FILE     write the digests of the build's plays to FILE\n"
    "  --list           print each session's digest and what it holds\n"
    "  --compare OLD NEW  play every session through both builds and name where they differ\n"
    "  --sessions N     how many sessions (default 2000), from --first K (default 0)\n"
    "  --jobs N         sessions played at once (default: up to 4)\n"
    "  --no-clap        the LV2 build only\n"
    "  --show K         print session K's calls and exit\n";

struct Options {
    std::string build;
    std::string checkFile;
    std::string writeFile;
    std::string oldBuild;
    std::string newBuild;
    bool list = false;
    bool clap = true;
    std::uint64_t first = 0;
    std::uint64_t sessions = 2000;
    unsigned jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::optional<std::uint64_t> show;
};

std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string word = argv[index];
        const auto value = [&]() -> std::optional<std::string> {
            if (index + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++index]);
        };
        std::optional<std::string> given;
        if (word == "--list") {
            options.list = true;
            continue;
        }
        if (word == "--no-clap") {
            options.clap = false;
            continue;
        }
        if (word == "--compare") {
            const auto before = value();
            const auto after = value();
            if (!before || !after)
                return std::nullopt;
            options.oldBuild = *before;
            options.newBuild = *after;
            continue;
        }
        if (!(given = value()))
            return std::nullopt;
        if (word == "--build")
            options.build = *given;
        else if (word == "--check")
            options.checkFile = *given;
        else if (word == "--write")
            options.writeFile = *given;
        else if (word == "--sessions")
            options.sessions = std::stoull(*given);
        else if (word == "--first")
            options.first = std::stoull(*given);
        else if (word == "--jobs")
            options.jobs = std::max(1u, static_cast<unsigned>(std::stoul(*given)));
        else if (word == "--show")
            options.show = std::stoull(*given);
        else
            return std::nullopt;
    }
    const int modes =
        !options.checkFile.empty() + !options.writeFile.empty() + options.list + !options.oldBuild.empty();
    if (modes != 1 && !options.show)
        return std::nullopt;
    if (options.oldBuild.empty() && options.build.empty() && !options.show)
        return std::nullopt;
    return options;
}

// A build's players; the CLAP one only where the build has a CLAP file.
struct Players {
    std::optional<BuildFiles> files;
    std::unique_ptr<Lv2Build> lv2;
    std::unique_ptr<ClapBuild> clap;

    static std::optional<Players> load(const std::string& folder, bool withClap)
    {
        Players players;
        players.files = locateBuild(folder);
        if (!players.files) {
            std::fprintf(stderr, "no tessavane.lv2 in %s or %s/bundles\n", folder.c_str(), folder.c_str());
            return std::nullopt;
        }
        players.lv2 = std::make_unique<Lv2Build>(*players.files);
        if (!players.lv2->failure().empty()) {
            std::fprintf(stderr, "%s: %s\n", players.files->lv2Binary.c_str(), players.lv2->failure().c_str());
            return std::nullopt;
        }
        if (withClap && !players.files->clapFile.empty()) {
            players.clap = std::make_unique<ClapBuild>(players.files->clapFile);
            if (!players.clap->loaded()) {
                std::fprintf(stderr, "%s does not load\n", players.files->clapFile.c_str());
                return std::nullopt;
            }
        }
        return players;
    }
};

// The digests of one session, as the golden file holds them: each block's
// by 24 bits, enough to name the block that differs first (a block whose
// change kept those bits, one in 16 million, is named by the next).
struct Digests {
    std::uint64_t session = 0;
    bool clap = false; // the CLAP build plays it too, to the same digests
    std::vector<std::uint32_t> blocks;

    static constexpr std::uint32_t blockBits = 0xFFFFFF;

    static Digests of(const Playback& playback, bool clap)
    {
        Digests digests{playback.digest, clap, {}};
        for (const std::uint64_t block : playback.blocks)
            digests.blocks.push_back(static_cast<std::uint32_t>(block) & blockBits);
        return digests;
    }
    bool operator==(const Digests&) const = default;
};

// Four characters a block digest.
constexpr std::string_view blockLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string line(std::uint64_t index, const Digests& digests)
{
    std::string text = std::to_string(index);
    char word[48];
    std::snprintf(word, sizeof word, " %016" PRIx64 " %c %zu ", digests.session, digests.clap ? 'c' : '-',
                  digests.blocks.size());
    text += word;
    for (const std::uint32_t block : digests.blocks)
        for (int shift = 18; shift >= 0; shift -= 6)
            text += blockLetters[(block >> shift) & 63];
    return text;
}

std::map<std::uint64_t, Digests> readGolden(const std::string& file)
{
    std::map<std::uint64_t, Digests> golden;
    std::ifstream in(file);
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#')
            continue;
        std::istringstream fields(text);
        std::uint64_t index = 0;
        std::string session, clap, blocks;
        std::size_t count = 0;
        fields >> index >> session >> clap >> count >> blocks;
        Digests digests{std::stoull(session, nullptr, 16), clap == "c", {}};
        for (std::size_t block = 0; block < count && block * 4 + 4 <= blocks.size(); ++block) {
            std::uint32_t value = 0;
            for (std::size_t letter = 0; letter < 4; ++letter)
                value = value << 6 | static_cast<std::uint32_t>(blockLetters.find(blocks[block * 4 + letter]));
            digests.blocks.push_back(value);
        }
        golden[index] = digests;
    }
    return golden;
}

// Where a session's run falls: the step it is and the frames it covers.
struct BlockPlace {
    std::size_t step = 0;
    std::uint64_t start = 0;
    std::uint32_t frames = 0;
};

BlockPlace placeOf(const Session& session, std::size_t block)
{
    BlockPlace place;
    std::size_t runs = 0;
    for (std::size_t step = 0; step < session.steps.size(); ++step) {
        if (session.steps[step].kind != StepKind::Run)
            continue;
        if (runs++ == block)
            return {step, place.start, session.steps[step].frames};
        place.start += session.steps[step].frames;
    }
    return place;
}

std::optional<std::size_t> firstDifferentBlock(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    for (std::size_t block = 0; block < std::min(a.size(), b.size()); ++block)
        if (a[block] != b[block])
            return block;
    if (a.size() != b.size())
        return std::min(a.size(), b.size());
    return std::nullopt;
}

std::string describeBlock(const Session& session, std::size_t block)
{
    const BlockPlace place = placeOf(session, block);
    char text[160];
    std::snprintf(text, sizeof text,
                  "block %zu (call %zu, frames %" PRIu64 " to %" PRIu64 " of the session, %u frames)", block,
                  place.step, place.start, place.start + place.frames, place.frames);
    return text;
}

// The first sample two plays of one block differ in.
std::string firstDifferentFrame(const Session& session, std::size_t block, const Playback& a, const Playback& b)
{
    const BlockPlace place = placeOf(session, block);
    const std::size_t frames = place.frames;
    if (a.captured.size() != 2 * frames || b.captured.size() != 2 * frames)
        return "the block is missing from one play";
    for (std::size_t frame = 0; frame < frames; ++frame)
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const float x = a.captured[channel * frames + frame];
            const float y = b.captured[channel * frames + frame];
            if (std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y))
                continue;
            char text[200];
            std::snprintf(text, sizeof text,
                          "first at frame %zu of the block (%" PRIu64
                          " of the session), %s channel: %.9g (%08x) against %.9g (%08x)",
                          frame, place.start + frame, channel == 0 ? "left" : "right", static_cast<double>(x),
                          std::bit_cast<std::uint32_t>(x), static_cast<double>(y), std::bit_cast<std::uint32_t>(y));
            return text;
        }
    return "the samples are the same: only the block's length differs";
}

template <class Work> void forEachSession(const Options& options, Work&& work)
{
    std::atomic<std::uint64_t> next{0};
    const auto worker = [&] {
        for (std::uint64_t offset; (offset = next++) < options.sessions;)
            work(options.first + offset, offset);
    };
    std::vector<std::thread> threads;
    for (unsigned job = 1; job < options.jobs; ++job)
        threads.emplace_back(worker);
    worker();
    for (std::thread& thread : threads)
        thread.join();
}

// One build's digests of every session, and any session where its CLAP
// play is not its LV2 play.
struct BuildPlay {
    std::vector<Digests> digests;                    // the LV2 play's, by offset
    std::vector<std::optional<Digests>> clapDigests; // where the CLAP build played
    std::vector<std::string> doorDifferences;        // empty where the doors agree
};

BuildPlay playBuild(const Options& options, const Players& players)
{
    BuildPlay result{std::vector<Digests>(options.sessions), std::vector<std::optional<Digests>>(options.sessions),
                     std::vector<std::string>(options.sessions)};
    forEachSession(options, [&](std::uint64_t index, std::uint64_t offset) {
        const Session session = makeSession(index);
        const Playback lv2 = players.lv2->play(session);
        const bool clap = players.clap != nullptr && !clapCannotPlay(session);
        result.digests[offset] = Digests::of(lv2, clap);
        if (!clap)
            return;
        const Playback viaClap = players.clap->play(session);
        const Digests clapDigests = Digests::of(viaClap, true);
        result.clapDigests[offset] = clapDigests;
        if (const auto block = firstDifferentBlock(result.digests[offset].blocks, clapDigests.blocks)) {
            const Playback a = players.lv2->play(session, *block);
            const Playback b = players.clap->play(session, *block);
            result.doorDifferences[offset] =
                "session " + std::to_string(index) + ": the CLAP build differs from the LV2 build at " +
                describeBlock(session, *block) + ", " + firstDifferentFrame(session, *block, a, b);
        } else if (clapDigests.session != lv2.digest) {
            result.doorDifferences[offset] = "session " + std::to_string(index) + ": the CLAP build's digest differs";
        }
    });
    return result;
}

int reportDoors(const Options& options, const BuildPlay& play)
{
    std::size_t differing = 0;
    for (std::uint64_t offset = 0; offset < options.sessions; ++offset)
        if (!play.doorDifferences[offset].empty() && differing++ < 10)
            std::printf("%s\n", play.doorDifferences[offset].c_str());
    std::size_t clapPlayed = 0;
    for (const Digests& digests : play.digests)
        clapPlayed += digests.clap;
    std::printf(
        "%zu sessions through the LV2 build, %zu of them through the CLAP build too; %zu where the two differ\n",
        static_cast<std::size_t>(options.sessions), clapPlayed, differing);
    return differing == 0 ? 0 : 1;
}

// The session numbers, the first forty of them.
void printSessions(const std::vector<std::uint64_t>& sessions)
{
    for (std::size_t shown = 0; shown < std::min<std::size_t>(sessions.size(), 40); ++shown)
        std::printf("%s%" PRIu64, shown == 0 ? ": " : " ", sessions[shown]);
    std::printf("%s\n", sessions.size() > 40 ? " ..." : "");
}

// A play against the golden digests of its session: nothing when equal.
std::optional<std::string> againstGolden(const Session& session, const Digests& played, const Digests& golden)
{
    if (played.blocks == golden.blocks && played.session == golden.session)
        return std::nullopt;
    if (const auto block = firstDifferentBlock(played.blocks, golden.blocks))
        return "differs from the golden digests at " + describeBlock(session, *block);
    return std::string("differs from the golden digest of the whole session");
}

int check(const Options& options, const Players& players)
{
    const std::map<std::uint64_t, Digests> golden = readGolden(options.checkFile);
    const BuildPlay play = playBuild(options, players);
    std::vector<std::uint64_t> lv2Differing, clapDiffering;
    std::optional<std::string> framed;
    std::size_t clapSessions = 0;
    for (std::uint64_t offset = 0; offset < options.sessions; ++offset) {
        const std::uint64_t index = options.first + offset;
        const auto expected = golden.find(index);
        if (expected == golden.end()) {
            std::printf("session %" PRIu64 " is not in %s\n", index, options.checkFile.c_str());
            return 1;
        }
        const Session session = makeSession(index);
        if (const auto difference = againstGolden(session, play.digests[offset], expected->second)) {
            // Where the CLAP build still plays the golden digests, its play
            // names the frame; otherwise only another build can.
            const bool clapAsGolden =
                play.clapDigests[offset] && !againstGolden(session, *play.clapDigests[offset], expected->second);
            if (lv2Differing.empty())
                std::printf("session %" PRIu64 ": the LV2 build %s; %s\n", index, difference->c_str(),
                            clapAsGolden
                                ? ("the CLAP build plays the golden digests: " + play.doorDifferences[offset]).c_str()
                                : "--compare with a build that plays the golden digests names the frame");
            else if (clapAsGolden && !framed)
                framed = play.doorDifferences[offset];
            lv2Differing.push_back(index);
        }
        if (play.digests[offset].clap != expected->second.clap) {
            std::printf("session %" PRIu64 ": the golden digests %s it through CLAP, this replay %s\n", index,
                        expected->second.clap ? "play" : "do not play", expected->second.clap ? "does not" : "does");
            clapDiffering.push_back(index);
            continue;
        }
        if (!play.clapDigests[offset])
            continue;
        ++clapSessions;
        if (const auto difference = againstGolden(session, *play.clapDigests[offset], expected->second)) {
            if (clapDiffering.empty())
                std::printf("session %" PRIu64 ": the CLAP build %s%s%s\n", index, difference->c_str(),
                            play.doorDifferences[offset].empty() ? "" : "; ", play.doorDifferences[offset].c_str());
            clapDiffering.push_back(index);
        }
    }
    if (framed)
        std::printf("the first where the CLAP build plays the golden digests: %s\n", framed->c_str());
    std::printf("LV2 build: %zu of %zu sessions differ from %s", lv2Differing.size(),
                static_cast<std::size_t>(options.sessions), options.checkFile.c_str());
    printSessions(lv2Differing);
    std::printf("CLAP build: %zu of %zu sessions differ from %s", clapDiffering.size(), clapSessions,
                options.checkFile.c_str());
    printSessions(clapDiffering);
    return lv2Differing.empty() && clapDiffering.empty() ? 0 : 1;
}

int write(const Options& options, const Players& players)
{
    const BuildPlay play = playBuild(options, players);
    const int doors = reportDoors(options, play);
    if (doors != 0) {
        std::printf("not written: the CLAP build must play as the LV2 build does\n");
        return 1;
    }
    std::ofstream out(options.writeFile);
    out << "# The replay's digests: session, digest of every output sample, c where the CLAP build plays it\n"
           "# too, the number of runs, and the low 24 bits of each run's digest, four letters each. Made by\n"
           "#   tessavane-replay --build BUILD --sessions "
        << options.sessions << " --write " << options.writeFile << "\n";
    for (std::uint64_t offset = 0; offset < options.sessions; ++offset)
        out << line(options.first + offset, play.digests[offset]) << "\n";
    std::printf("wrote %s\n", options.writeFile.c_str());
    return 0;
}

int list(const Options& options, const Players& players)
{
    const BuildPlay play = playBuild(options, players);
    for (std::uint64_t offset = 0; offset < options.sessions; ++offset) {
        const Session session = makeSession(options.first + offset);
        const auto reason = clapCannotPlay(session);
        std::uint64_t frames = 0;
        for (const Step& step : session.steps)
            frames += step.frames;
        std::printf("%" PRIu64 " %016" PRIx64 " %.1f Hz, %zu calls, %.3f s%s: %s\n", options.first + offset,
                    play.digests[offset].session, session.rate, session.steps.size(),
                    static_cast<double>(frames) / session.rate, session.hostTempo ? ", host tempo" : "",
                    reason ? reason->c_str() : "CLAP too");
    }
    return reportDoors(options, play);
}

int compare(const Options& options)
{
    // The new build's CLAP file is held to its own LV2 build; the old one's
    // is not played.
    const std::optional<Players> before = Players::load(options.oldBuild, false);
    const std::optional<Players> after = Players::load(options.newBuild, options.clap);
    if (!before || !after)
        return 2;
    const BuildPlay oldPlay = playBuild(options, *before);
    const BuildPlay newPlay = playBuild(options, *after);
    std::size_t differing = 0;
    std::vector<std::uint64_t> sessions;
    for (std::uint64_t offset = 0; offset < options.sessions; ++offset) {
        const Digests& a = oldPlay.digests[offset];
        const Digests& b = newPlay.digests[offset];
        if (a.session == b.session && a.blocks == b.blocks)
            continue;
        const std::uint64_t index = options.first + offset;
        sessions.push_back(index);
        if (differing++ > 0)
            continue;
        const Session session = makeSession(index);
        const std::size_t block = firstDifferentBlock(a.blocks, b.blocks).value_or(0);
        const Playback x = before->lv2->play(session, block);
        const Playback y = after->lv2->play(session, block);
        std::printf("session %" PRIu64 ": the LV2 builds differ at %s, %s\n", index,
                    describeBlock(session, block).c_str(), firstDifferentFrame(session, block, x, y).c_str());
    }
    std::printf("%zu of %zu sessions differ between the LV2 builds", differing,
                static_cast<std::size_t>(options.sessions));
    printSessions(sessions);
    std::printf("new build: ");
    const int newDoors = after->clap ? reportDoors(options, newPlay) : (std::printf("no CLAP file\n"), 0);
    return differing == 0 && newDoors == 0 ? 0 : 1;
}

void show(std::uint64_t index)
{
    const Session session = makeSession(index);
    const auto reason = clapCannotPlay(session);
    std::printf("session %" PRIu64 ": %.1f Hz%s; %s\n", index, session.rate, session.hostTempo ? ", host tempo" : "",
                reason ? ("not CLAP: " + *reason).c_str() : "CLAP too");
    constexpr const char* kinds[] = {"activate", "run", "deactivate"};
    for (std::size_t step = 0; step < session.steps.size(); ++step) {
        const Step& s = session.steps[step];
        std::printf("%zu %s", step, kinds[static_cast<int>(s.kind)]);
        if (s.kind == StepKind::Run)
            std::printf(" %u frames%s transport %d %.3f clapTempo %g, %zu events:", s.frames,
                        s.inPlace ? " in place" : "", static_cast<int>(s.transport), s.transportTempo,
                        static_cast<double>(s.clapTempo), s.events.size());
        for (const SessionEvent& event : s.events) {
            std::printf(" [%" PRId64 " t%d", event.frame, static_cast<int>(event.kind));
            for (std::size_t byte = 0; byte < event.size; ++byte)
                std::printf(" %02x", event.bytes[byte]);
            std::printf("]");
        }
        std::printf("\n  unconnected %011" PRIx64 " enabled %g controls", s.ports.unconnected,
                    static_cast<double>(s.ports.enabled));
        for (const float value : s.ports.controls)
            std::printf(" %g", static_cast<double>(value));
        std::printf("\n");
    }
}

} // namespace
} // namespace tessavane::replay

int main(int argc, char** argv)
{
    using namespace tessavane::replay;
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (options->show) {
        show(*options->show);
        return 0;
    }
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    if (!options->oldBuild.empty()) {
        status = compare(*options);
    } else {
        const std::optional<Players> players = Players::load(options->build, options->clap);
        if (!players)
            return 2;
        status = !options->checkFile.empty()   ? check(*options, *players)
                 : !options->writeFile.empty() ? write(*options, *players)
                                               : list(*options, *players);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("%.1f s\n", took.count());
    return status;
}
