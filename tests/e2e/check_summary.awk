# Reads race reports (the first file) and the runtime's standard error (the
# second) and checks the summary there against the reports: a header with the
# number of reports and of distinct races (pairs of positions, whatever the
# kinds of access there), one SUMMARY line per distinct race
# with its variable, kinds, positions and functions as its first report gives
# them, most often met first, ties in the order of first report, and a count
# of meetings no smaller than the race's reports (equal with every meeting
# delivered). The reports must be well formed (check_races.awk).
#
# From the environment: PER_RACE, the --reports-per-race of the run; with
# N > 0 no race may have more than N reports. Output: "R reports, D distinct
# races", or what is wrong.

function fail(message) {
    print message
    failed = 1
    exit 1
}

function side(kind, file, line) {
    return (kind == "written to" ? "write" : "read") " at " file ":" line
}

# "  Thread <n> written to <variable>" -> kind, variable
function parse_access(text,    rest) {
    rest = substr(text, 10)
    rest = substr(rest, index(rest, " ") + 1)
    if (substr(rest, 1, 11) == "written to ") {
        access_kind = "written to"
        access_variable = substr(rest, 12)
    } else {
        access_kind = "read from"
        access_variable = substr(rest, 11)
    }
}

# "    accessed at line <line> in file <file>" -> "<file>:<line>" parts
function parse_location(text,    rest, space) {
    rest = substr(text, 22)
    space = index(rest, " in file ")
    location_line = substr(rest, 1, space - 1)
    location_file = substr(rest, space + 9)
}

# "    #0  0x<16 hex> in <function> at <file>:<line>" -> <function>; "??" for
# "    #0  0x<16 hex> in <module>+0x<offset>"
function function_of(text,    rest, at) {
    rest = substr(text, index(text, " in ") + 4)
    at = index(rest, " at ")
    return at == 0 ? "??" : substr(rest, 1, at - 1)
}

function counted(n, singular, plural) {
    return n " " (n == 1 ? singular : plural)
}

FNR == 1 { file_number++ }

file_number == 1 && index($0, "Data race on memory address ") == 1 {
    reports++
    getline; parse_access($0); kind1 = access_kind; variable = access_variable
    getline; parse_location($0); side1 = side(kind1, location_file, location_line)
    position1 = location_file ":" location_line
    getline; parse_access($0); kind2 = access_kind
    getline; parse_location($0); side2 = side(kind2, location_file, location_line)
    position2 = location_file ":" location_line
    getline; getline; getline; function1 = $0 == "" ? "??" : function_of($0)
    while ($0 != "") getline
    getline; getline; function2 = $0 == "" ? "??" : function_of($0)
    key = position1 < position2 ? position1 " / " position2 : position2 " / " position1
    if (!(key in race_reports)) {
        races++
        order[key] = races
        expected[key] = "SUMMARY: veldspar: data race on " variable ": " side1 " in " function1 " / " \
                        side2 " in " function2 " (met "
    }
    race_reports[key]++
    next
}

file_number == 2 && index($0, "veldspar: ") == 1 { header = $0; next }

file_number == 2 && index($0, "SUMMARY: ") == 1 {
    lines++
    found = ""
    for (key in expected)
        if (index($0, expected[key]) == 1) found = key
    if (found == "") fail("SUMMARY line " lines " names no reported race as its first report does: " $0)
    if (found in seen) fail("race named twice: " $0)
    seen[found] = 1
    met = substr($0, length(expected[found]) + 1)
    if (met !~ /^[0-9]+ times?\)$/) fail("no \"met N times)\" at the end of: " $0)
    met += 0
    if ($0 != expected[found] counted(met, "time", "times") ")") fail("singular and plural differ from the count: " $0)
    if (met < race_reports[found]) fail("met " met " times but reported " race_reports[found] " times: " $0)
    if (ENVIRON["PER_RACE"] == 0 && met != race_reports[found])
        fail("every meeting was delivered, yet met " met " times and reported " race_reports[found] " times: " $0)
    if (ENVIRON["PER_RACE"] > 0 && race_reports[found] > ENVIRON["PER_RACE"])
        fail("reported " race_reports[found] " times, more than --reports-per-race=" ENVIRON["PER_RACE"] ": " $0)
    if (lines > 1 && (met > previous_met || (met == previous_met && order[found] < previous_order)))
        fail("not most often met first, ties in order of first report: " $0)
    previous_met = met
    previous_order = order[found]
    next
}

END {
    if (failed) exit 1
    if (reports == 0) {
        if (header != "" || lines != 0)
            fail("no reports, but a summary was printed (by default there is none then)")
        print "no reports, and no summary"
        exit 0
    }
    want = "veldspar: " counted(reports, "race report", "race reports") ", " \
           counted(races, "distinct race", "distinct races")
    if (header != want) fail("summary header \"" header "\", expected \"" want "\"")
    if (lines != races) fail(lines " SUMMARY lines for " races " distinct races")
    print reports " reports, " races " distinct races"
}
