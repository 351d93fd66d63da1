# The demo's second part: dravix-flow (native) on the sample scene turning slowly, a picture of the
# motion it measures, and the CSV of its statistics. Sourced by scripts/demo.
#
# dravix_flow_demo TOP RUN_FOLDER: builds the tool in the native preset, makes 12 frames of the sample
# scene turning by 0.01 radian a frame (clockwise as shown) about its centre with ffmpeg (a lossless
# FFV1 video, bilinear rotation, the centre 256 x 192 kept so that no corner comes into view), runs
# the tool with --csv and --images, and puts the last frame's colour-coded flow, its flow magnitude
# and the colour wheel side by side in RUN_FOLDER/flow.png (without ImageMagick's date chunks, so that
# the picture is the same from run to run).
dravix_flow_demo() {
    local top=$1 run=$2
    local log=$top/build/native-demo-build.log
    echo "demo: building dravix-flow (native preset)"
    if ! { cmake --preset native >"$log" 2>&1 && cmake --build --preset native --target dravix_flow >>"$log" 2>&1; }; then
        tail -40 "$log"
        echo "demo: dravix-flow could not be built; see $log" >&2
        return 1
    fi
    local tool=$top/build/native/tools/flow/dravix-flow
    local video=$run/scene-turning.mkv
    if ! ffmpeg -nostdin -hide_banner -loglevel error -y -loop 1 -i "$top/driver/sample/image1.bmp" \
        -vf "rotate=a=0.01*n:ow=iw:oh=ih:c=gray,crop=256:192" -frames:v 12 -pix_fmt gray -c:v ffv1 "$video"; then
        echo "demo: ffmpeg could not make the turning scene" >&2
        return 1
    fi
    echo "demo: running dravix-flow on $video"
    "$tool" "$video" --csv "$run/flow.csv" --images "$run/flow-images" || return 1
    local last=000011
    if ! (cd "$run/flow-images" && "${DRAVIX_CONVERT:-/usr/bin/convert}" -background black -gravity center \
        "flow-$last.png" "magnitude-$last.png" colour-wheel.png +append -define png:exclude-chunks=date,time \
        "$run/flow.png"); then
        echo "demo: could not put the pictures side by side" >&2
        return 1
    fi
    echo "demo: the flow of frame 11, its magnitude and the colour wheel: $run/flow.png"
    echo "demo: the statistics of every frame: $run/flow.csv"
}
