# Helpers of the benchmark scripts (sourced, not run): the reading of a file of timed runs, one
# "seconds kilobytes" line per run, line r of each file being round r's run.

# The fastest time and the largest peak of such a file: "seconds kilobytes".
fastest() { # times file
    awk 'NR == 1 || $1 < t { t = $1 } $2 > m { m = $2 } END { print t, m }' "$1"
}

# The median of the numbers on the standard input, one a line, and the lowest and highest of
# them: "median low high".
median_range() {
    sort -g | awk '
        { r[NR] = $1 }
        END {
            m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
            print m, r[1], r[NR] }'
}

# The median of the rounds' ratios of the times of two such files (the first's over the
# second's), and the lowest and highest of them: "median low high".
paired() { # numerator times, denominator times
    paste -d ' ' "$1" "$2" | awk '{ print $1 / $3 }' | median_range
}
