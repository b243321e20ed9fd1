// A second program for the photo-library tests: it saves one movie into a library over the given
// folders and stops for good at the moment the movie's content is complete and about to get its
// name, so that the parent can kill it there, as a user's kill or a crash would.
//
//   library_saver <pictures folder> <videos folder> <movie> move|copy
//
// "move" renames the movie in from its folder; "copy" makes that rename fail as it does across
// file systems, so the movie is copied into a hidden file of the library first. When the library
// names the file it prints "naming" and waits until it is killed.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/foundation/ProcessSignals.h"
#include "platform/photos/PHPhotoLibrary.h"

int main(int argc, char** argv)
{
    // As every program of ours: a file-size limit fails a write instead of killing the program.
    foundation::ProcessSignals::ignoreFileSizeSignal();
    if (argc != 5)
        return 2;
    namespace fs = std::filesystem;
    const photos::PHLibraryFolders folders{argv[1], argv[2]};
    const fs::path movie = argv[3];
    const bool copy = std::string(argv[4]) == "copy";

    auto library = photos::PHPhotoLibrary::create([folders] { return folders; });
    library->setRenameForTesting([&](const char* from, const char* to) {
        if (copy && fs::path(from).parent_path() == movie.parent_path()) {
            errno = EXDEV;
            return -1;
        }
        std::printf("naming\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
        return photos::PHPhotoLibrary::renameWithoutReplacing(from, to);
    });
    library->performChanges(
        [&](photos::PHChanges& changes) {
            photos::PHAssetResourceCreationOptions options;
            options.shouldMoveFile = true;
            changes.creationRequestForAsset().addResource(photos::PHAssetResourceType::video, foundation::URL::fileURL(movie), options);
        },
        [](bool, std::optional<foundation::NSError>) {
            std::printf("finished\n");
            std::fflush(stdout);
        });
    for (;;)
        ::pause();
}
