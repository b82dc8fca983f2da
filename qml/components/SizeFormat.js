.pragma library

// The launcher's one way of writing an amount of data or a transfer rate:
// below a megabyte in whole kilobytes, below a gigabyte in megabytes with one
// decimal, from there on in gigabytes with two (units of 1024). Numbers follow
// the interface language: "700.0 MB", German "700,0 MB". An amount that is
// not nothing never reads as 0 ("1 kB" for a few bytes), so a slow transfer
// never looks stopped.
//
// `language` ("de" or "en") defaults to the interface language, read from
// the engine's `uiLanguage`, so a binding that shows a figure follows a
// language switch.

function interfaceLanguage() {
    return String(Qt.uiLanguage).substring(0, 2) === "de" ? "de" : "en"
}

function number(value, decimals, language) {
    return Number(value).toLocaleString(Qt.locale(language === "de" ? "de_DE" : "en_US"), "f",
                                        decimals)
}

// "0 kB", "68 kB", "700.0 MB", "1.50 GB"
function size(bytes, language) {
    const lang = language === undefined ? interfaceLanguage() : language
    const n = Number(bytes)
    if (!(n > 0))
        return "0 kB"
    // Rounding decides the unit, so 1023.9 kB is "1.0 MB", never "1024 kB".
    const kb = Math.max(1, Math.round(n / 1024))
    if (kb < 1024)
        return number(kb, 0, lang) + " kB"
    const mb = Math.round(n / 1048576 * 10) / 10
    if (mb < 1024)
        return number(mb, 1, lang) + " MB"
    return number(n / 1073741824, 2, lang) + " GB"
}

// "3 kB/s", "2.5 MB/s"; empty for a negative rate (no figure known).
function rate(bytesPerSecond, language) {
    const n = Number(bytesPerSecond)
    if (!(n >= 0))
        return ""
    return size(n, language) + "/s"
}

// The size of a file or game as the views have always called it.
function formatBytes(n) {
    return size(n)
}
