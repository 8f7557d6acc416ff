#pragma once
// This game's object on the reusable frame: archive, volumes, texture
// registries and the off-screen render targets. Sound, music, the task list,
// stages, the script VM and the font join in their places of construction
// when their subsystems exist.

#include "app/CGame.h"
#include "data/CArchive.h"
#include "platform/GlTargets.h"

#include <array>
#include <memory>

class CTexture;
class CFontTex;

class CACTGame : public CGame {
public:
    static constexpr const char* gameTitle = "SorvaneVer.1.00";
    static constexpr const char* archivePath = "\\data\\MainData.bin";
    static constexpr int32_t textureSlots = 65535;
    static constexpr int32_t fontTextureSlots = 655350;
    static constexpr int32_t renderTargetSlots = 7;
    static constexpr int32_t renderTargetWidth = 800;
    static constexpr int32_t renderTargetHeight = 600;
    static constexpr int32_t clearedTrailTargets = 2;

    CACTGame();

    void clearRenderTargets() override;
    // A reset device has lost its objects: the targets are made anew.
    void onDeviceLost() override;
    void onDeviceReset() override;

    void setRenderTarget(int32_t index);
    void setBackBuffer();

    std::array<CTexture*, textureSlots> textures;
    std::array<CFontTex*, fontTextureSlots> fontTextures;
    std::unique_ptr<CArchive> archive;
    float musicVolume;
    float soundVolume;
    bool replayCheck;
    std::array<std::unique_ptr<platform::ColorTarget>, renderTargetSlots> renderTargets;
    std::array<std::unique_ptr<platform::DepthTarget>, renderTargetSlots> depthSurfaces;
    int32_t renderTargetCount = renderTargetSlots;
    platform::ColorTarget* backBuffer = nullptr;
    platform::DepthTarget* backDepth = nullptr;
    bool fontUse;

private:
    void openArchive();
    void createRenderTargets();
    void fetchBackBuffer();
};

// The one game object of the process, set as soon as it exists.
extern CACTGame* theGame;
