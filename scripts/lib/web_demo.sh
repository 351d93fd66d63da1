# The demo's third part: the web page (wasm preset) in headless Chromium on the sample scene turning,
# saved as build/demo/web.png. Sourced by scripts/demo, after dravix_flow_demo has made the scene.
#
# dravix_web_demo TOP RUN_FOLDER: builds the wasm preset's module and page, turns the scene's lossless
# FFV1 video into lossless VP9 WebM (which the browser decodes; the gray frames stay exact), plays it
# through the page opened from file:// and saves the screenshot.
dravix_web_demo() {
    local top=$1 run=$2
    local log=$top/build/wasm-demo-build.log
    echo "demo: building the web page (wasm preset)"
    if ! { cmake --preset wasm >"$log" 2>&1 && cmake --build --preset wasm --target dravix_es_module >>"$log" 2>&1; }; then
        tail -40 "$log"
        echo "demo: the web page could not be built; see $log" >&2
        return 1
    fi
    local clip=$run/scene-turning.webm
    if ! ffmpeg -nostdin -hide_banner -loglevel error -y -i "$run/scene-turning.mkv" -c:v libvpx-vp9 -lossless 1 \
        -pix_fmt yuv420p "$clip"; then
        echo "demo: ffmpeg could not make the WebM clip" >&2
        return 1
    fi
    /usr/bin/python3 "$top/web/tests/page_screenshot.py" --page "$top/build/wasm/web/index.html" --video "$clip" \
        --query "mode=all" --output "$run/web.png" || return 1
    echo "demo: the page on the turning scene: $run/web.png (open build/wasm/web/index.html in a browser)"
}
