#pragma once
// Holds SDL's video subsystem for the life of the game object.

namespace platform {

class SdlVideo {
public:
    // Throws std::runtime_error when SDL's video cannot start.
    SdlVideo();
    ~SdlVideo();
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
};

}
