#!/usr/bin/env bash
# Draws the program's artwork into src/res: the icon (256, 128 and the smaller sizes) and the
# banner across the top of the main window. Needs ImageMagick's `convert` and fonts-liberation.
# The PNGs are committed; run this again only after changing the drawing.
set -euo pipefail
cd "$(dirname "$0")/.."

out=src/res
fonts=/usr/share/fonts/truetype/liberation
bold=$fonts/LiberationSans-Bold.ttf
regular=$fonts/LiberationSans-Regular.ttf
for f in "$bold" "$regular"; do
    [ -f "$f" ] || { echo "missing $f: install fonts-liberation" >&2; exit 1; }
done
command -v convert >/dev/null || { echo "ImageMagick's convert is missing" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

navy='#0B2545'
blue='#13507A'
teal='#17A2A0'
amber='#F5A623'

# Strip dates and other chunks that change on every run, so a redraw without changes leaves
# the committed files byte for byte the same.
# Every row filtered "Up" at the strongest deflate: as small as adaptive filtering for these
# drawings, and the banner and icon decode at start-up in about two thirds of the time.
# shellcheck disable=SC2054 # the commas are ImageMagick's, inside one value
png_opts=(-define png:exclude-chunks=date,time -strip
    -define png:compression-filter=2 -define png:compression-level=9)

# The mark on a 512 x 512 canvas: a serial square wave runs into the device server, which
# fans out to network nodes. The small forms are drawn in whole cells of the target size
# (16 x 16 cells for icon16, 32 x 32 for icon32) so that their edges land on whole pixels.
draw_mark() {
    local size=$1 file=$2
    case $size in
    large)
        convert -size 512x512 xc:none -fill none -stroke white -strokewidth 24 \
            -draw "stroke-linejoin round stroke-linecap round polyline 62,290 100,290 100,222 146,222 146,290 192,290 192,256 214,256" \
            -strokewidth 20 \
            -draw "stroke-linecap round line 318,256 372,256" \
            -draw "stroke-linecap round line 372,256 428,146" \
            -draw "stroke-linecap round line 372,256 446,256" \
            -draw "stroke-linecap round line 372,256 428,366" \
            -stroke none -fill white \
            -draw "roundrectangle 204,184 320,328 22,22" \
            -draw "circle 428,146 428,112" -draw "circle 450,256 450,222" -draw "circle 428,366 428,400" \
            -fill "$navy" -draw "roundrectangle 230,216 294,240 6,6" \
            -draw "circle 242,286 242,296" -draw "circle 262,286 262,296" -draw "circle 282,286 282,296" \
            "$file"
        ;;
    32) # cells of 16
        convert -size 512x512 xc:none -stroke none -fill white \
            -draw "rectangle 32,288 111,319" -draw "rectangle 80,176 111,319" \
            -draw "rectangle 80,176 159,207" -draw "rectangle 128,176 159,271" \
            -draw "rectangle 128,240 191,271" \
            -draw "rectangle 192,128 319,383" -draw "rectangle 320,240 399,271" \
            -draw "circle 432,128 432,88" -draw "circle 440,256 440,224" -draw "circle 432,384 432,424" \
            -fill "$navy" -draw "rectangle 224,176 287,207" \
            -fill none -stroke white -strokewidth 32 \
            -draw "line 352,256 432,128" -draw "line 352,256 432,384" \
            "$file"
        ;;
    16) # cells of 32: the wave becomes a plain line, the fan a square fork
        convert -size 512x512 xc:none -stroke none -fill white \
            -draw "rectangle 32,224 159,287" \
            -draw "rectangle 160,128 319,383" -draw "rectangle 320,224 383,287" \
            -draw "rectangle 352,96 383,415" \
            -draw "roundrectangle 384,64 479,159 16,16" -draw "roundrectangle 384,352 479,447 16,16" \
            -fill "$navy" -draw "rectangle 192,192 287,223" \
            "$file"
        ;;
    esac
}

# The tile: a rounded square in the brand gradient, lit from the top left.
draw_tile() {
    local file=$1
    convert -size 512x512 -define gradient:direction=SouthEast "gradient:$blue-$navy" -alpha set \
        \( -size 512x512 -define gradient:direction=NorthEast "gradient:$teal-none" -channel A -evaluate multiply 0.55 +channel \) \
        -compose Over -composite \
        \( -size 512x512 xc:none -fill white -draw "roundrectangle 8,8 503,503 104,104" \) \
        -compose DstIn -composite "$file"
}

draw_tile "$tmp/tile.png"
draw_mark large "$tmp/mark.png"
draw_mark 32 "$tmp/mark32.png"
draw_mark 16 "$tmp/mark16.png"

# The small forms are averaged over whole cells (Box) so that they stay crisp; Lanczos suits
# the detailed one.
icon() {
    local size=$1 mark=$2 filter=$3
    convert "$tmp/tile.png" "$mark" -compose Over -composite \
        -filter "$filter" -resize "${size}x${size}" "${png_opts[@]}" "PNG32:$out/icon$size.png"
}
icon 256 "$tmp/mark.png" Lanczos
icon 128 "$tmp/mark.png" Lanczos
icon 64 "$tmp/mark.png" Lanczos
icon 48 "$tmp/mark.png" Lanczos
icon 32 "$tmp/mark32.png" Box
icon 16 "$tmp/mark16.png" Box

# The banner: 430 x 44 dialog units of the main window's font (Liberation Serif standing in
# for Times New Roman, 10 pt at 96 dpi: base units 7 x 15) come to 753 x 83 pixels. Drawn at
# twice that for screens of device pixel ratio 2 (Qt's @2x form), then reduced to the drawn size,
# so that the program never scales it.
w=1506
h=166
convert -size ${w}x${h} -define gradient:direction=East "gradient:$navy-$blue" \
    \( -size ${w}x${h} -define gradient:direction=East "gradient:none-$teal" -channel A -evaluate multiply 0.8 +channel \) \
    -compose Over -composite \
    \( -size ${w}x${h} -define gradient:direction=South "gradient:#FFFFFF-none" -channel A -evaluate multiply 0.10 +channel \) \
    -compose Over -composite "$tmp/banner-bg.png"

# Network motif on the right, faint and fading in from the left: a serial trace runs into a
# device, which links into a small mesh of nodes.
# Drawn on a canvas of its own and set against the right edge of the banner.
mw=1290
convert -size ${mw}x${h} xc:none -fill none -stroke white -strokewidth 4 \
    -draw "stroke-linejoin round polyline 850,100 870,100 870,66 905,66 905,100 940,100 940,66 975,66 975,83 996,83" \
    -draw "line 1056,83 1100,83" \
    -draw "line 1100,83 1160,40" -draw "line 1100,83 1176,92" -draw "line 1100,83 1140,138" \
    -draw "line 1160,40 1236,56" -draw "line 1176,92 1236,56" -draw "line 1176,92 1256,120" \
    -draw "line 1140,138 1256,120" \
    -stroke none -fill white \
    -draw "roundrectangle 996,56 1056,110 8,8" \
    -draw "circle 1160,40 1160,49" -draw "circle 1176,92 1176,101" -draw "circle 1140,138 1140,147" \
    -draw "circle 1236,56 1236,63" -draw "circle 1256,120 1256,127" \
    -fill "$navy" -draw "roundrectangle 1008,68 1044,80 3,3" \
    \( -size ${mw}x${h} -define gradient:direction=East gradient:black-white \
       -fx "u < 0.64 ? 0 : min(1, (u - 0.64) * 6) * 0.6" -alpha copy \) \
    -compose DstIn -composite \
    "$tmp/banner-motif.png"

convert "$tmp/tile.png" "$tmp/mark.png" -compose Over -composite -filter Lanczos -resize 120x120 \
    "$tmp/banner-logo.png"

convert "$tmp/banner-bg.png" "$tmp/banner-motif.png" -geometry +$((w - mw))+0 -compose Over -composite \
    "$tmp/banner-logo.png" -geometry +28+23 -compose Over -composite \
    -font "$bold" -fill white -pointsize 92 -kerning 2 -annotate +176+122 'QVL' \
    -fill 'rgba(255,255,255,0.55)' -draw "rectangle 386,40 389,126" \
    -font "$bold" -fill "$amber" -pointsize 26 -kerning 9 -annotate +414+70 'VELMOR' \
    -font "$regular" -fill white -pointsize 36 -kerning 1 -annotate +412+116 'Device Server Manager' \
    -fill "$amber" -draw "rectangle 0,$((h - 5)) $w,$h" \
    "${png_opts[@]}" "PNG24:$out/banner138@2x.png"
convert "$out/banner138@2x.png" -filter Lanczos -resize $((w / 2))x$((h / 2))! \
    "${png_opts[@]}" "PNG24:$out/banner138.png"

# Icon 140, on the upgrade dialog's browse button: an open folder in the brand colours with a
# chip on it (a firmware file), drawn at 256 pixels and reduced to 32 so its edges stay smooth.
convert -size 256x256 xc:none -stroke none \
    -fill "$navy" -draw "roundrectangle 16,52 112,92 12,12" -draw "roundrectangle 16,72 232,220 14,14" \
    -fill "$blue" -draw "polygon 28,224 64,108 252,108 220,224" \
    -fill "$amber" -draw "roundrectangle 104,132 172,196 8,8" \
    -fill "$navy" -draw "rectangle 120,148 156,180" \
    -fill "$amber" -draw "rectangle 92,144 104,152" -draw "rectangle 92,176 104,184" \
    -draw "rectangle 172,144 184,152" -draw "rectangle 172,176 184,184" \
    -filter Lanczos -resize 32x32 "${png_opts[@]}" "PNG32:$out/icon140.png"

echo "wrote $out/icon{16,32,48,64,128,256,140}.png and $out/banner138{,@2x}.png"
