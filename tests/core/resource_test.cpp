/*
 * Saves and loads a small resource in an empty temporary directory and checks which files appear,
 * what they hold and which errors come back. `Note` turns its text into a record through a
 * serializer; creating a note loads the file of its name, and `Save` writes it. Two tests break a
 * save, by a size limit and by a kill, and expect a whole file afterwards.
 */
#include "core/resource.h"

#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "capi/boundary.h"
#include "core/asset_store.h"
#include "core/serializer.h"
#include "support/bytes.h"
#include "support/log_capture.h"

namespace Brackenwold::Testing {
namespace {

namespace fs = std::filesystem;

class Note final : public Implements<Note, Resource> {
public:
    explicit Note(const ResourceCInfo& info) : Implements(info) {}

    ResultCode Serialize(IMemoryBuffer* buffer) override { return SerializeWith<NoteSerializer>(*this, buffer); }
    ResultCode Deserialize(IMemoryBuffer* buffer) override { return DeserializeWith<NoteSerializer>(*this, buffer); }

    std::string Text;

private:
    class NoteSerializer final : public Serializer {
    public:
        // The 3 comes out as the first four bytes of the record.
        NoteSerializer(MemoryBuffer& buffer, Note& note) : Serializer(3, buffer), note_(note) {}

        ResultCode Serialize() override {
            // The base class handles the leading number, so it has to run before the text is
            // written, and likewise before it is read.
            Serializer::Serialize();
            buffer_.WriteStdString(note_.Text);
            return ResultCode::Success;
        }

        ResultCode Deserialize() override {
            Serializer::Deserialize();
            buffer_.ReadStdString(note_.Text);
            return ResultCode::Success;
        }

    private:
        Note& note_;
    };
};

ObjectPtr<Note> CreateNote(const char* name) {
    return ObjectFactory::CreateObject<Note>(ResourceCInfo{name});
}

/// Runs in an empty working directory.
class Resources : public testing::Test {
protected:
    void SetUp() override {
        // `mkdtemp` overwrites the X's in place, so it needs a string that can be written to.
        std::string directory = fs::temp_directory_path() / "brackenwold-XXXXXX";
        fs::current_path(mkdtemp(directory.data()));
    }

    void TearDown() override {
        const fs::path directory = fs::current_path();
        fs::current_path(home_);
        fs::remove_all(directory);
    }

    static std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(".")) {
            names.push_back(entry.path().filename());
        }
        return names;
    }

    LogCapture log_;
    // Set when the fixture is built, before `SetUp` changes the directory, so that `TearDown` can
    // leave it before deleting it.
    const fs::path home_ = fs::current_path();
};

TEST_F(Resources, SaveUnderTheirNameAndLoadWhenCreated) {
    const auto note = CreateNote("weights");
    // A missing file does not stop creation: the note exists, without text, and carries the
    // result.
    EXPECT_EQ(note->GetLastLoadResult(), ResultCode::AssetNotFound);
    EXPECT_TRUE(log_.TakeError("AssetStore::DefaultLoadAsset(#) - Binary asset file not found: 'weights.vorn'"));

    note->Text = "hi";
    // A plain suffix goes before the extension, while one that starts with a dot replaces the
    // extension.
    for (const char* suffix : {"", "_1", ".old"}) {
        EXPECT_EQ(Resource_Save(AsHandle(note.Get()), suffix), BRACKENWOLD_SUCCESS);
    }
    EXPECT_THAT(Files(), testing::UnorderedElementsAre("weights.vorn", "weights_1.vorn", "weights.old"));
    EXPECT_EQ(CreateNote("weights")->Text, "hi");
    EXPECT_EQ(RecordOf(*note), (Bytes{3, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'}));
}

TEST_F(Resources, ReportWhyTheyCannotLoadOrSave) {
    const auto note = CreateNote(nullptr);
    EXPECT_EQ(note->GetLastLoadResult(), ResultCode::NoResourceName);
    EXPECT_TRUE(log_.IsQuiet());
    EXPECT_EQ(note->Save(nullptr), ResultCode::NoResourceName);
    EXPECT_TRUE(log_.TakeError("class Brackenwold::Resource::Save(#) - Invalid resource name."));
    EXPECT_EQ(Serializable_Serialize(AsHandle(note.Get()), nullptr), BRACKENWOLD_INVALID_BUFFER);
    EXPECT_TRUE(log_.TakeError("Note::Serialize(#) - Invalid buffer"));

    // A directory sits where the file would be, so there is no asset to load and a save cannot put
    // one there.
    fs::create_directory("folder.vorn");
    EXPECT_EQ(note->Load("folder"), ResultCode::AssetNotFound);
    EXPECT_EQ(note->Save("folder"), ResultCode::SaveFailed);

    note->Text = "text";
    ExpectPrefixesRefused(*note, RecordOf(*note));
}

TEST_F(Resources, ASaveThatFailsPartWayLeavesTheEarlierFile) {
    const auto note = CreateNote("weights");
    note->Text = "old";
    ASSERT_EQ(note->Save(nullptr), ResultCode::Success);
    note->Text.assign(1 << 21, 'x');

    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Lowers just the soft limit, to 1 MiB or half the text, so that it can be raised again
    // afterwards. With SIGXFSZ ignored, a write beyond it fails instead of ending the process.
    const rlimit small{1 << 20, limit.rlim_max};
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_EQ(note->Save(nullptr), ResultCode::SaveFailed);
    setrlimit(RLIMIT_FSIZE, &limit);

    EXPECT_TRUE(log_.TakeError("Error saving asset 'weights'"));
    EXPECT_EQ(CreateNote("weights")->Text, "old");
    EXPECT_THAT(Files(), testing::ElementsAre("weights.vorn"));
}

TEST_F(Resources, AProcessKilledWhileSavingLeavesTheOldAssetOrTheNew) {
    // Different letters and lengths, so a mixture of two saves equals neither.
    const std::array texts = {std::string(1 << 20, 'a'), std::string(1 << 19, 'b')};
    const auto note = CreateNote("weights");
    note->Text = texts[0];
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(note->Save(nullptr), ResultCode::Success);
    const auto saveTime = std::chrono::steady_clock::now() - start;

    // A kill between making the temporary file and renaming it leaves that file, which shows that it was well aimed.
    constexpr int kMoments = 40;
    // Goes on until 40 kills were made and 5 files exist, the asset and four leftovers, but gives
    // up at 1000 kills.
    for (int kills = 0; kills < kMoments || Files().size() < 5; ++kills) {
        ASSERT_LT(kills, 25 * kMoments) << "too few kills came in the middle of a save";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Stops itself until the parent sends SIGCONT, so the delay counts from the start of
            // the saves and not from the fork.
            raise(SIGSTOP);
            for (size_t i = 1; i < 10000; ++i) {
                note->Text = texts[i % 2];
                note->Save(nullptr);
            }
            // `_exit` keeps the child from running the test program's own exit handlers.
            _exit(0);
        }
        waitpid(child, nullptr, WUNTRACED);
        kill(child, SIGCONT);
        // Sweeps from 0 to almost three save times: when `kills` is 20, the wait is 1.5 of them.
        std::this_thread::sleep_for(3 * saveTime * (kills % kMoments) / kMoments);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        ASSERT_EQ(note->Load(nullptr), ResultCode::Success);
        ASSERT_TRUE(note->Text == texts[0] || note->Text == texts[1]);
    }
    // Leftover temporary files must not stand in the way of a later save.
    EXPECT_EQ(note->Save(nullptr), ResultCode::Success);
}

TEST_F(Resources, SavingKeepsLinksAndPermissions) {
    std::ofstream("real.vorn") << "x";
    // Differs from what a new file usually gets, so a save that lost the permissions would show.
    fs::permissions("real.vorn", fs::perms::owner_all);
    fs::create_symlink("real.vorn", "link.vorn");
    const auto note = CreateNote("link");
    note->Text = "new";
    ASSERT_EQ(note->Save(nullptr), ResultCode::Success);
    EXPECT_EQ(CreateNote("real")->Text, "new");
    EXPECT_EQ(fs::status("real.vorn").permissions(), fs::perms::owner_all);
}

TEST_F(Resources, JsonFilesTravelAsOneStringRecord) {
    std::ofstream("graph.json") << "{}";
    const auto buffer = AssetStore::LoadAsset("graph", AssetType::Json);
    ASSERT_TRUE(buffer);
    // In memory the text follows its 4-byte length; the saved file holds the two characters alone.
    EXPECT_EQ(BytesOf(*buffer), (Bytes{2, 0, 0, 0, '{', '}'}));
    ASSERT_TRUE(AssetStore::SaveAsset("copy", AssetType::Json, *buffer));
    EXPECT_EQ(fs::file_size("copy.json"), 2U);
}

}  // namespace
}  // namespace Brackenwold::Testing
