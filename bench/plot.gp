# Time per call against K, log-log. Call with -e "data='...'; out='...'".
set terminal pngcairo size 960,640 enhanced font "DejaVu Sans,11"
set output out
set logscale xy
set format x "10^{%L}"
set format y "10^{%L}"
set xlabel "K (cells of the joint table)"
set ylabel "time per call (ns), median"
set title "findLogMargLik: library vs plain baseline vs streaming read of the codes"
set key top left box opaque
set grid xtics ytics mxtics mytics lc rgb "#dddddd"
set xrange [1:1e10]
set datafile missing "NaN"
set offsets 0, 0, graph 0.05, graph 0.05
plot data using 1:($6 == 0 ? $4 : NaN) with points pt 5 ps 2.0 lc rgb "#d62728" title "baseline", \
     data using 1:($6 == 1 ? $4 : NaN) with points pt 4 ps 2.0 lc rgb "#d62728" title "baseline (estimated)", \
     data using 1:3 with points pt 7 ps 1.2 lc rgb "#1f77b4" title "library", \
     data using 1:5 with points pt 9 ps 1.4 lc rgb "#2ca02c" title "floor (streaming read)", \
     data using 1:4:(sprintf("n=%d", $2)) with labels offset 0,1.3 font ",8" tc rgb "#555555" notitle
