// A second program for the photo-library tests: it saves one movie into a library over the given
// folders, moving it in, and may stop for good at one step of the save, so that the parent can
// kill it there, as a user's kill or a crash would.
//
//   library_saver <pictures folder> <videos folder> <movie> move|copy [moving|copied|named|sourceRemoved]
//
// "move" renames the movie in from its folder (which, from another file system, fails, and the
// library copies it); "copy" makes every rename from the movie's folder fail as it does across
// file systems. With a step, it prints the step's name when the save reaches it and waits there
// until it is killed. Without one it is a start of the library: when the movie is there it is
// saved; either way it prints "finished ok" (or "finished failed: <reason>") once the library has
// done its work, and ends with 0.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>

#include <sys/stat.h>

#include "platform/foundation/FileMoves.h"
#include "platform/foundation/ProcessSignals.h"
#include "platform/photos/PHPhotoLibrary.h"

namespace {

const char* stepName(photos::PHPhotoLibrary::SaveStep step)
{
    using Step = photos::PHPhotoLibrary::SaveStep;
    switch (step) {
    case Step::moving:
        return "moving";
    case Step::copied:
        return "copied";
    case Step::named:
        return "named";
    case Step::sourceRemoved:
        return "sourceRemoved";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv)
{
    // As every program of ours: a file-size limit fails a write instead of killing the program.
    foundation::ProcessSignals::ignoreFileSizeSignal();
    if (argc != 5 && argc != 6)
        return 2;
    namespace fs = std::filesystem;
    const photos::PHLibraryFolders folders{argv[1], argv[2]};
    const fs::path movie = argv[3];
    const bool copy = std::string(argv[4]) == "copy";
    const std::string stopAt = argc == 6 ? argv[5] : "";

    auto library = photos::PHPhotoLibrary::create([folders] { return folders; });
    library->setRenameForTesting([&](const char* from, const char* to) {
        if (copy && fs::path(from).parent_path() == movie.parent_path()) {
            errno = EXDEV;
            return -1;
        }
        return foundation::renameWithoutReplacing(from, to);
    });
    library->setStepHookForTesting([&](photos::PHPhotoLibrary::SaveStep step) {
        if (stepName(step) != stopAt)
            return;
        std::printf("%s\n", stepName(step));
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    struct stat info {};
    const bool present = ::lstat(movie.c_str(), &info) == 0;
    std::promise<std::string> finished;
    library->performChanges(
        [&](photos::PHChanges& changes) {
            if (!present)
                return;
            photos::PHAssetResourceCreationOptions options;
            options.shouldMoveFile = true;
            changes.creationRequestForAsset().addResource(photos::PHAssetResourceType::video, foundation::URL::fileURL(movie), options);
        },
        [&](bool success, std::optional<foundation::NSError> error) {
            finished.set_value(success ? "ok" : "failed: " + (error ? error->localizedDescription() : std::string("no reason")));
        });
    std::printf("finished %s\n", finished.get_future().get().c_str());
    std::fflush(stdout);
    return 0;
}
