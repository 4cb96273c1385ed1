# prixfer.awk: the quote conversion as an awk script, the way a user might
# write it instead of running prixfer. Written for mawk.
#
#     mawk -v out=OUT.PX -f bench/prixfer.awk IN.RAW > ECHO
#
# It writes the price file OUT.PX (default QUOTES.PX), the same bytes that
# prixfer writes, and the echo lines and the count on standard output.
# OUT.PX is overwritten without asking.
#
# Known differences from prixfer, none of which a generated quote file has:
# every line is taken to end in a line feed (awk cannot tell whether the
# last one did), and a NUL byte in a line is not looked at.

BEGIN {
    if (out == "") out = "QUOTES.PX"
    q = "\""
    this_year = strftime("%Y") + 0
    this_month = strftime("%m") + 0
    count = 0
    ws = "[ \t\n\v\f\r]*"
    integer_re = "^" ws "[+-]?[0-9]+"
    real_re = "^" ws "([+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?|[+-](INF|NAN))"
    printf "\r\nprixfer.awk: awk quote conversion\r\n\r\n\r\n"
}

# The value as a 4-byte real holds it (round to nearest, ties to even),
# then printed with three decimals, as prixfer prints its closes. mawk
# itself reads the price as an 8-byte real, which for large prices is not
# the value that prixfer prints (612345.123 is held as 612345.125).
function close_text(s,    neg, a, p, e, u, r, f) {
    if (s ~ /INF$/ || s ~ /NAN$/) return s
    neg = s ~ /^-/
    a = s + 0
    if (neg) a = -a
    if (a >= 340282356779733661637539395458142568448) return neg ? "-INF" : "+INF"
    if (a > 0) {
        p = 1; e = 0
        while (a >= 2 * p) { p *= 2; e++ }
        while (a < p) { p /= 2; e-- }
        if (e < -126) p = 2 ^ -126
        u = p / 8388608
        r = a / u
        f = int(r)
        if (r - f > 0.5 || (r - f == 0.5 && f % 2 == 1)) f++
        a = f * u
    }
    return (neg ? "-" : "") sprintf("%.3f", a)
}

# atoi of a text of at most two characters.
function two_digits(s) {
    sub("^" ws, "", s)
    return match(s, /^[+-]?[0-9]+/) ? substr(s, 1, RLENGTH) + 0 : 0
}

# The four numbers from column 10 on, each number as long as it can be;
# sets closing to the text of the third real and answers whether all four
# were there.
function scan(s,    i, t) {
    if (!match(s, integer_re)) return 0
    s = substr(s, RLENGTH + 1)
    for (i = 1; i <= 3; i++) {
        if (!match(s, real_re)) return 0
        t = substr(s, 1, RLENGTH)
        s = substr(s, RLENGTH + 1)
        # An exponent letter without digits makes no number at all.
        if (s ~ /^[eE]/ && t !~ /[eE]/ && t !~ /INF|NAN/) return 0
    }
    sub("^" ws, "", t)
    closing = t
    return 1
}

# One line as read, at most 119 characters with its line feed.
function convert(line,    n, symbol, c, field, i, before, month, day, year, o) {
    n = length(line)
    if (n < 10 || !scan(substr(line, 10))) return
    symbol = substr(line, 1, 8)
    count++
    c = close_text(closing)
    field = n > 65 ? substr(line, 61, 31) : ""
    month = -1
    if ((i = index(field, "/")) > 0) {
        before = i > 2 ? 2 : i - 1
        month = two_digits(substr(field, i - before, before))
        day = two_digits(substr(field, i + 1, 2))
        year = this_year - 1900
        if (this_month < month) year--
    }
    if (month > 0 && day > 0 && year > 0) {
        o = sprintf("%c%s%c,%-10s,%c%2d/%2d/%2d%c", q, symbol, q, c, q, month, day, year, q)
        printf "%s closed at %-10s on %c%2d/%2d/%2d%c\r\n", symbol, c, q, month, day, year, q
    } else {
        o = sprintf("%c%s%c,%-10s", q, symbol, q, c)
        printf "%s quoted at %-10s\r\n", symbol, c
    }
    gsub(/ /, "", o)
    printf "%s\r\n", o > out
}

{
    line = $0
    last = 0
    if ((i = index(line, "\032")) > 0) {
        line = substr(line, 1, i - 1)
        last = 1
    } else {
        line = line "\n"
    }
    gsub(/\r/, "", line)
    # Lines longer than 119 characters come in pieces of 119.
    while (length(line) > 119) {
        convert(substr(line, 1, 119))
        line = substr(line, 120)
    }
    if (line != "") convert(line)
    if (last) exit
}

END {
    close(out)
    printf "\r\n%d quotes written to file: %s.\r\n", count, out
}
