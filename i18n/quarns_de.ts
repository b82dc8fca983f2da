<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
    <context>
        <name>WebSocketClient</name>
        <message>
            <source>Connection lost. Max reconnect attempts reached.</source>
            <translation>Verbindung verloren. Es wurde oft genug erfolglos neu verbunden.</translation>
        </message>
    </context>
    <context>
        <name>CopyableText</name>
        <message>
            <source>Copy</source>
            <translation>Kopieren</translation>
        </message>
        <message>
            <source>Copied ✓</source>
            <translation>Kopiert ✓</translation>
        </message>
        <message>
            <source>Copied!</source>
            <translation>Kopiert!</translation>
        </message>
        <message>
            <source>Click to copy your Friend ID</source>
            <translation>Klicken, um deine Freundes-ID zu kopieren</translation>
        </message>
    </context>
    <context>
        <name>ConfirmDialog</name>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
    </context>
    <context>
        <name>SupportService</name>
        <message>
            <source>No connection to the server. Please try again in a moment.</source>
            <translation>Keine Verbindung zum Server. Bitte versuche es gleich noch einmal.</translation>
        </message>
        <message>
            <source>Your session had expired and is being renewed. Please send again.</source>
            <translation>Deine Sitzung war abgelaufen und wird erneuert. Bitte sende die Meldung noch einmal.</translation>
        </message>
        <message>
            <source>The report could not be sent (error %1).</source>
            <translation>Die Meldung konnte nicht gesendet werden (Fehler %1).</translation>
        </message>
    </context>
    <context>
        <name>DownloadManager</name>
        <message>
            <source>Cannot open file for writing: %1</source>
            <translation>Datei lässt sich nicht zum Schreiben öffnen: %1</translation>
        </message>
        <message>
            <source>Cannot write to file: %1</source>
            <translation>In die Datei lässt sich nicht schreiben: %1</translation>
        </message>
        <message>
            <source>The download stalled: no data arrived for %1 seconds.</source>
            <translation>Der Download ist stehen geblieben: %1 Sekunden lang kamen keine Daten an.</translation>
        </message>
        <message>
            <source>The connection ended before the whole file arrived.</source>
            <translation>Die Verbindung brach ab, bevor die ganze Datei angekommen war.</translation>
        </message>
    </context>
    <context>
        <name>CategoriesService</name>
        <message>
            <source>The category could not be created.</source>
            <translation>Die Kategorie konnte nicht erstellt werden.</translation>
        </message>
        <message>
            <source>The category could not be renamed.</source>
            <translation>Die Kategorie konnte nicht umbenannt werden.</translation>
        </message>
        <message>
            <source>The category could not be deleted.</source>
            <translation>Die Kategorie konnte nicht gelöscht werden.</translation>
        </message>
        <message>
            <source>The category could not be saved.</source>
            <translation>Die Kategorie konnte nicht gespeichert werden.</translation>
        </message>
    </context>
    <context>
        <name>AutoUpdater</name>
        <message>
            <source>Could not reach the update server</source>
            <translation>Der Update-Server ist nicht erreichbar</translation>
        </message>
        <message>
            <source>Failed to check for updates</source>
            <translation>Die Update-Suche ist fehlgeschlagen</translation>
        </message>
        <message>
            <source>No update available</source>
            <translation>Kein Update vorhanden</translation>
        </message>
        <message>
            <source>Downloaded update failed integrity check (hash mismatch)</source>
            <translation>Das geladene Update hat die Prüfsumme nicht bestanden</translation>
        </message>
        <message>
            <source>Installer file not found on disk</source>
            <translation>Die Installationsdatei liegt nicht mehr auf der Platte</translation>
        </message>
        <message>
            <source>The downloaded update changed since it was checked. It was deleted - please try again.</source>
            <translation>Das geladene Update hat sich seit der Prüfung geändert. Es wurde gelöscht – bitte noch einmal versuchen.</translation>
        </message>
        <message>
            <source>Could not start the installer</source>
            <translation>Die Installation ließ sich nicht starten</translation>
        </message>
        <message>
            <source>The update information from the server is not valid.</source>
            <translation>Die Update-Angaben des Servers sind ungültig.</translation>
        </message>
    </context>
    <context>
        <name>ProfileService</name>
        <message>
            <source>The comment could not be hidden.</source>
            <translation>Der Kommentar konnte nicht ausgeblendet werden.</translation>
        </message>
        <message>
            <source>The comment could not be shown again.</source>
            <translation>Der Kommentar konnte nicht wieder eingeblendet werden.</translation>
        </message>
    </context>
    <context>
        <name>ProgressService</name>
        <message>
            <source>Achievements could not be loaded.</source>
            <translation>Die Achievements konnten nicht geladen werden.</translation>
        </message>
        <message>
            <source>The banner could not be saved.</source>
            <translation>Das Banner konnte nicht gespeichert werden.</translation>
        </message>
        <message>
            <source>The title could not be saved.</source>
            <translation>Der Titel ließ sich nicht speichern.</translation>
        </message>
        <message>
            <source>The frame could not be saved.</source>
            <translation>Der Rahmen ließ sich nicht speichern.</translation>
        </message>
    </context>
</TS>
