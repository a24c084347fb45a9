# Three panels: the grid's time per call against K (log-log), and the sweep's
# speedup and library / floor against numVars, one series per level count.
# Call with -e "grid='...'; sweep='...'; out='...'".
set terminal pngcairo size 1500,520 enhanced font "DejaVu Sans,10"
set output out
set datafile missing "NaN"
set grid xtics ytics mxtics mytics lc rgb "#dddddd"
set multiplot layout 1,3

set title "grid: time per call against K"
set logscale xy
set format x "10^{%L}"
set format y "10^{%L}"
set xlabel "K (cells of the joint table)"
set ylabel "time per call (ns), median"
set key top left box opaque
set xrange [1:1e10]
set offsets 0, 0, graph 0.05, graph 0.05
plot grid using 1:($8 == 0 ? $6 : NaN) with points pt 5 ps 1.6 lc rgb "#d62728" title "baseline", \
     grid using 1:($8 == 1 ? $6 : NaN) with points pt 4 ps 1.6 lc rgb "#d62728" title "baseline (estimated)", \
     grid using 1:5 with points pt 7 ps 1.0 lc rgb "#1f77b4" title "library", \
     grid using 1:7 with points pt 9 ps 1.2 lc rgb "#2ca02c" title "floor"

unset logscale x
set format x "%g"
set format y "%g"
set xrange [0.5:16.5]
set xtics 1,1,16
set offsets 0, 0, 0, 0
set xlabel "numVars (10^5 observations)"

set title "sweep: speedup over the baseline (goal: at least 3)"
set ylabel "baseline / library"
set logscale y
set yrange [1:*]
plot 3 with lines dt 2 lc rgb "#777777" title "goal", \
     sweep using 3:($4 == 2 ? $9 : NaN) with linespoints pt 7 lc rgb "#1f77b4" title "r = 2", \
     sweep using 3:($4 == 3 ? $9 : NaN) with linespoints pt 5 lc rgb "#ff7f0e" title "r = 3", \
     sweep using 3:($4 == 0 ? $9 : NaN) with linespoints pt 9 lc rgb "#2ca02c" title "mixed 2, 3, 4, ..."

set title "sweep: library / floor (goal on dense shapes: at most 2.5)"
set ylabel "library / floor"
unset logscale y
set yrange [0:*]
# Sparse shapes (no goal) as open points apart from the lines.
plot 2.5 with lines dt 2 lc rgb "#777777" title "goal", \
     sweep using 3:($4 == 2 && $11 == 1 ? $10 : NaN) with linespoints pt 7 lc rgb "#1f77b4" title "r = 2", \
     sweep using 3:($4 == 3 && $11 == 1 ? $10 : NaN) with linespoints pt 5 lc rgb "#ff7f0e" title "r = 3", \
     sweep using 3:($4 == 0 && $11 == 1 ? $10 : NaN) with linespoints pt 9 lc rgb "#2ca02c" title "mixed 2, 3, 4, ...", \
     sweep using 3:($11 == 1 ? NaN : $10) with points pt 4 lc rgb "#ff7f0e" title "sparse shapes (no goal)"
unset multiplot
