# The plot in docs/performance.md: ms per frame against diameter, from the CSV that
# `chromelt_bench --sweep` prints. Run from the repository's top folder:
#   build/linux-release/chromelt_bench --sweep 7 > docs/performance-sweep.csv
#   gnuplot docs/performance.gp
set terminal pngcairo size 1000,640 font "DejaVu Sans,11"
set output "docs/performance.png"
set datafile separator ","
set title "Chromelt SmoothFrame, 720 by 576, threshold 200, progressive, one thread (fastest ms per frame)"
set xlabel "diameter (14 and more: windows totalled in bands; above 13 only a script sets them)"
set ylabel "ms per frame (log scale)"
set logscale y
set grid ytics mytics xtics
set key outside below horizontal maxcols 2 samplen 3
set xtics 1,2,31
plot "docs/performance-sweep.csv" every ::1 using 1:2 with linespoints lw 2 title "default path, host reports MMX (AVX-512 lane driver)", \
     "" every ::1 using 1:3 with linespoints lw 2 title "default path, host reports no MMX (AVX-512 plain driver)", \
     "" every ::1 using 1:4 with linespoints lw 2 title "reference: AccumulateMMX, one call per pixel", \
     "" every ::1 using 1:5 with linespoints lw 2 title "reference: AccumulatePlain, one call per pixel"
