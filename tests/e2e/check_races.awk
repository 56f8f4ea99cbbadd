# Reads a program's standard output, parses every race report in it and checks
# them against the one race the program is known to have.
#
# Expectations, from the environment (so that no escape sequence is processed):
#   RACE_VARIABLE   an extended regular expression the variable text of both
#                   accesses must match whole, e.g. "struct stats totals\+8"
#   RACE_FILE       the source file of the racing lines
#   RACE_LINES      the racing lines and what each does, e.g. "45:read write;55:read"
#   RACE_FUNCTIONS  the functions the racing lines lie in, separated by "|"
#
# Every report must be well formed, name the variable for both accesses, come
# from two different threads, have at least one write, and each thread's
# backtrace must start in one of `functions`. At least one report must show the
# race exactly: both accesses on racing lines of `file`, each with a kind of
# access its line performs, and each thread's frame #0 at exactly the line of
# that thread's access. (Other reports of
# the same race may show line 0: an optimiser may hoist an access out of its line,
# and the report then faithfully has no line for it.) Output: the number of
# reports, or what is wrong with the first few that fail.

function complain(message) {
    problems = problems "  " message "\n"
}

function differs(message) {
    differences = differences "  " message "\n"
}

# Prints the first few failing reports with what is wrong with them, and keeps
# the first few that are right but not exact, for when none is exact.
function close_report() {
    if (problems != "") {
        failed_reports++
        if (failed_reports <= 3)
            printf "report %d (output line %d):\n%s%s\n\n", reports, report_start, problems, text
    } else if (differences == "") {
        exact_reports++
    } else if (++inexact_reports <= 3) {
        inexact = inexact sprintf("report %d (output line %d):\n%s%s\n\n", reports, report_start,
                                  differences, text)
    }
    problems = ""
    differences = ""
    state = "outside"
}

function is_hex(s) {
    return s ~ /^[0-9a-f]+$/
}

# "0x<16 hex> in <function> at <file>:<line>" -> frame_function, frame_file,
# frame_line; returns 0 when the description has another form. In inlined
# code the innermost function and its place, on the frame's own line.
function parse_frame(description,    rest, at, next_at, colon) {
    if (substr(description, 1, 2) != "0x" || index(description, " in ") != 19)
        return 0
    if (!is_hex(substr(description, 3, 16)))
        return 0
    rest = substr(description, 23)
    at = 0
    while ((next_at = index(substr(rest, at + 1), " at ")) > 0)
        at += next_at
    if (at == 0)
        return 0
    frame_function = substr(rest, 1, at - 1)
    rest = substr(rest, at + 4)
    colon = 0
    while ((next_at = index(substr(rest, colon + 1), ":")) > 0)
        colon += next_at
    if (colon == 0 || substr(rest, colon + 1) !~ /^[0-9]+$/)
        return 0
    frame_file = substr(rest, 1, colon - 1)
    frame_line = substr(rest, colon + 1) + 0
    return 1
}

function check_access(n,    kind_word) {
    if (access_variable[n] !~ variable_pattern)
        complain("access " n " names \"" access_variable[n] "\", expected /" variable "/")
    if (access_file[n] != file)
        differs("access " n " is in file \"" access_file[n] "\", expected \"" file "\"")
    if (!(access_line[n] in line_kinds)) {
        differs("access " n " is at line " access_line[n] ", not at a racing line (" lines ")")
    } else {
        kind_word = access_kind[n] == "written to" ? "write" : "read"
        if (index(" " line_kinds[access_line[n]] " ", " " kind_word " ") == 0)
            differs("access " n " is a " kind_word " at line " access_line[n] \
                     ", which only does: " line_kinds[access_line[n]])
    }
    if (frame_count[n] == 0) {
        complain("backtrace of thread " access_thread[n] " is empty")
    } else if (!parse_frame(first_frame[n])) {
        complain("frame #0 of thread " access_thread[n] " does not read \"0x<16 hex> in <function> at <file>:<line>\": " first_frame[n])
    } else {
        if (!(frame_function in expected_function))
            complain("frame #0 of thread " access_thread[n] " is in " frame_function ", expected one of " functions)
        if (frame_file != file || frame_line != access_line[n])
            differs("frame #0 of thread " access_thread[n] " is at " frame_file ":" frame_line \
                     ", expected " file ":" access_line[n] " (its access)")
    }
}

function finish_report() {
    if (access_thread[1] == access_thread[2])
        complain("both accesses come from thread " access_thread[1])
    if (access_kind[1] != "written to" && access_kind[2] != "written to")
        complain("neither access is a write")
    check_access(1)
    check_access(2)
    close_report()
}

function malformed(expected) {
    complain("expected " expected ", got \"" $0 "\"")
    close_report()
}

function start_backtrace(n) {
    if ($0 != "  Thread " access_thread[n] " backtrace:")
        return malformed("\"  Thread " access_thread[n] " backtrace:\"")
    frame_count[n] = 0
    state = "frames" n
}

function add_frame(n,    prefix, separator) {
    # A function the frame's was inlined into continues its description.
    if (frame_count[n] > 0 && $0 ~ /^        inlined into [^ ]/)
        return 1
    prefix = "    #" frame_count[n]
    separator = frame_count[n] <= 10 ? "  " : " "
    if (substr($0, 1, length(prefix separator)) != prefix separator || \
        substr($0, length(prefix separator) + 1, 1) == " ")
        return malformed("frame line \"" prefix separator "<description>\"")
    if (frame_count[n] == 0)
        first_frame[n] = substr($0, length(prefix separator) + 1)
    frame_count[n]++
}

# "  Thread <n> written to <variable>" or "  Thread <n> read from <variable>"
function parse_access(n,    rest, space) {
    if (substr($0, 1, 9) != "  Thread ")
        return malformed("\"  Thread <n> written to|read from <variable>\"")
    rest = substr($0, 10)
    space = index(rest, " ")
    access_thread[n] = substr(rest, 1, space - 1)
    rest = substr(rest, space + 1)
    if (access_thread[n] !~ /^[0-9]+$/)
        return malformed("a thread number after \"  Thread \"")
    if (substr(rest, 1, 11) == "written to ") {
        access_kind[n] = "written to"
        access_variable[n] = substr(rest, 12)
    } else if (substr(rest, 1, 10) == "read from ") {
        access_kind[n] = "read from"
        access_variable[n] = substr(rest, 11)
    } else {
        return malformed("\"written to\" or \"read from\" after the thread number")
    }
    state = "location" n
}

# "    accessed at line <line> in file <file>"
function parse_location(n,    rest, space) {
    if (substr($0, 1, 21) != "    accessed at line ")
        return malformed("\"    accessed at line <line> in file <file>\"")
    rest = substr($0, 22)
    space = index(rest, " in file ")
    access_line[n] = substr(rest, 1, space - 1)
    access_file[n] = substr(rest, space + 9)
    if (space == 0 || access_line[n] !~ /^-?[0-9]+$/)
        return malformed("\"    accessed at line <line> in file <file>\"")
    access_line[n] += 0
    state = n == 1 ? "access2" : "gap1"
}

BEGIN {
    variable = ENVIRON["RACE_VARIABLE"]
    variable_pattern = "^(" variable ")$"
    file = ENVIRON["RACE_FILE"]
    lines = ENVIRON["RACE_LINES"]
    functions = ENVIRON["RACE_FUNCTIONS"]
    state = "outside"
    split(functions, names, "|")
    for (i in names)
        expected_function[names[i]] = 1
    count = split(lines, entries, ";")
    for (i = 1; i <= count; i++) {
        colon = index(entries[i], ":")
        line_kinds[substr(entries[i], 1, colon - 1) + 0] = substr(entries[i], colon + 1)
    }
}

{
    if (state != "outside")
        text = text "\n" $0
}

state == "outside" {
    if (index($0, "Data race on memory address ") == 1) {
        reports++
        report_start = NR
        text = $0
        address = substr($0, 29)
        if (address !~ /^0x[0-9a-f]+ detected\.$/ || length(address) < 21)
            malformed("\"Data race on memory address 0x<hex> detected.\"")
        else
            state = "access1"
    }
    next
}
state == "access1" { parse_access(1); next }
state == "location1" { parse_location(1); next }
state == "access2" { parse_access(2); next }
state == "location2" { parse_location(2); next }
state == "gap1" { if ($0 == "") state = "header1"; else malformed("an empty line"); next }
state == "header1" { start_backtrace(1); next }
state == "frames1" { if ($0 == "") state = "header2"; else add_frame(1); next }
state == "header2" { start_backtrace(2); next }
state == "frames2" { if ($0 == "") finish_report(); else add_frame(2); next }

END {
    if (state != "outside") {
        complain("the output ends inside the report")
        close_report()
    }
    if (reports == 0) {
        print "no race reported; expected one on /" variable "/"
        exit 1
    }
    if (failed_reports > 0) {
        printf "%d of %d race reports are wrong\n", failed_reports, reports
        exit 1
    }
    if (exact_reports == 0) {
        printf "%snone of the %d race reports shows the race exactly\n", inexact, reports
        exit 1
    }
    printf "%d race reports, all on /%s/, %d of them exactly at the racing lines\n", reports, variable, exact_reports
}
