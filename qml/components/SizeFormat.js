.pragma library

// The launcher's one way of writing a size in bytes: megabytes with one
// decimal, from 1024 MB on gigabytes with two. Its texts belong to the game
// page, where sizes were first shown.
function formatBytes(n) {
    if (!(n > 0))
        return qsTranslate("GameDetailView", "0 MB")
    const mb = n / 1048576
    if (mb >= 1024)
        return qsTranslate("GameDetailView", "%1 GB").arg((mb / 1024).toFixed(2))
    return qsTranslate("GameDetailView", "%1 MB").arg(mb.toFixed(1))
}
