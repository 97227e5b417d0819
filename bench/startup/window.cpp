// The baseline of the start-up benchmark: a 900x600 window that presents one
// cleared frame through SDL's software renderer, as the launcher draws, and
// then waits for events. It reports its first frame the way the launcher
// does (KESTRUNE_FIRST_FRAME_FILE).
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int, char**) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("baseline", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 900, 600,
                                          SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "window: %s\n", SDL_GetError());
        return 1;
    }
    bool first = true;
    for (;;) {
        SDL_SetRenderDrawColor(renderer, 24, 24, 28, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        timespec now{};
        const char* file = std::getenv("KESTRUNE_FIRST_FRAME_FILE");
        if (first && file && clock_gettime(CLOCK_MONOTONIC, &now) == 0) {
            if (FILE* out = std::fopen(file, "we")) {
                std::fprintf(out, "%lld\n", now.tv_sec * 1'000'000'000LL + now.tv_nsec);
                std::fclose(out);
            }
        }
        first = false;
        SDL_Event event;
        if (SDL_WaitEvent(&event) && event.type == SDL_QUIT)
            break;
    }
    SDL_Quit();
    return 0;
}
