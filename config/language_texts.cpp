// The report's fixed texts in every language the system knows, each stored
// in that language's character set (system character table, or code page
// 1252, 936, 932, 949); bytes outside ASCII are escaped.
#include "config/languages.h"

namespace orb {

extern const char* const kLanguageTexts[kTextSlotCount * kLanguageCount];

// Slot by slot, the languages of a slot side by side in the order of the
// language table.
const char* const kLanguageTexts[kTextSlotCount * kLanguageCount] = {
    // 0: Alarm link overview
    "Alarmverkn\374pfung \334bersicht", // German
    "Alarm link overview", // English
    "Aper\347u des liaisons d'alarme", // French
    "Panoramica collegamenti allarme", // Italian
    "Resumen de enlaces de alarma", // Spanish
    "P\230ehled vazeb alarm\367", // Czech
    "Przegl{d powi{za\226 alarm\363w", // Polish
    "Vista geral das liga\347\365es de alarme", // Portuguese
    "Oversigt over alarmtilknytninger", // Danish
    "\326versikt larmkopplingar", // Swedish
    "H\344lytyslinkkien yleiskatsaus", // Finnish
    "Riaszt\341si kapcsolatok \341ttekint\351se", // Hungarian
    "\261\250\276\257\271\330\301\252\270\305\300\300", // Simplified Chinese
    "\203A\203\211\201[\203\200\203\212\203\223\203N\210\352\227\227", // Japanese
    "\276\313\266\367 \277\254\260\341 \260\263\277\344", // Korean
    // 1: Alarm
    "Alarm", // German
    "Alarm", // English
    "Alarme", // French
    "Allarme", // Italian
    "Alarma", // Spanish
    "Alarm", // Czech
    "Alarm", // Polish
    "Alarme", // Portuguese
    "Alarm", // Danish
    "Larm", // Swedish
    "H\344lytys", // Finnish
    "Riaszt\341s", // Hungarian
    "\261\250\276\257", // Simplified Chinese
    "\203A\203\211\201[\203\200", // Japanese
    "\276\313\266\367", // Korean
    // 2: Designation
    "Bezeichnung", // German
    "Designation", // English
    "D\351signation", // French
    "Denominazione", // Italian
    "Denominaci\363n", // Spanish
    "Ozna\221en\355", // Czech
    "Oznaczenie", // Polish
    "Designa\347\343o", // Portuguese
    "Betegnelse", // Danish
    "Beteckning", // Swedish
    "Nimitys", // Finnish
    "Megnevez\351s", // Hungarian
    "\303\373\263\306", // Simplified Chinese
    "\226\274\217\314", // Japanese
    "\270\355\304\252", // Korean
    // 3: <
    "<", // German
    "<", // English
    "<", // French
    "<", // Italian
    "<", // Spanish
    "<", // Czech
    "<", // Polish
    "<", // Portuguese
    "<", // Danish
    "<", // Swedish
    "<", // Finnish
    "<", // Hungarian
    "<", // Simplified Chinese
    "<", // Japanese
    "<", // Korean
    // 4: >
    ">", // German
    ">", // English
    ">", // French
    ">", // Italian
    ">", // Spanish
    ">", // Czech
    ">", // Polish
    ">", // Portuguese
    ">", // Danish
    ">", // Swedish
    ">", // Finnish
    ">", // Hungarian
    ">", // Simplified Chinese
    ">", // Japanese
    ">", // Korean
    // 5: Hyst.:
    "Hyst.:", // German
    "Hyst.:", // English
    "Hyst.:", // French
    "Ist.:", // Italian
    "Hist.:", // Spanish
    "Hyst.:", // Czech
    "Hist.:", // Polish
    "Hist.:", // Portuguese
    "Hyst.:", // Danish
    "Hyst.:", // Swedish
    "Hyst.:", // Finnish
    "Hiszt.:", // Hungarian
    "\326\315\272\363:", // Simplified Chinese
    "\203q\203X:", // Japanese
    "\310\367\275\272.:", // Korean
    // 6: Measured variable
    "Messgr\366\337e", // German
    "Measured variable", // English
    "Grandeur mesur\351e", // French
    "Grandezza misurata", // Italian
    "Magnitud medida", // Spanish
    "M\224\230en\341 veli\221ina", // Czech
    "Wielko\231} mierzona", // Polish
    "Grandeza medida", // Portuguese
    "M\345lest\370rrelse", // Danish
    "M\344tstorhet", // Swedish
    "Mittasuure", // Finnish
    "M\351rt mennyis\351g", // Hungarian
    "\262\342\301\277\261\344\301\277", // Simplified Chinese
    "\221\252\222\350\227\312", // Japanese
    "\303\370\301\244 \272\257\274\366", // Korean
    // 7: Main variable
    "Hauptmessgr\366\337e", // German
    "Main variable", // English
    "Grandeur principale", // French
    "Grandezza principale", // Italian
    "Magnitud principal", // Spanish
    "Hlavn\355 veli\221ina", // Czech
    "Wielko\231} g\225\363wna", // Polish
    "Grandeza principal", // Portuguese
    "Hovedm\345lest\370rrelse", // Danish
    "Huvudm\344tstorhet", // Swedish
    "P\344\344suure", // Finnish
    "F\365 mennyis\351g", // Hungarian
    "\326\367\261\344\301\277", // Simplified Chinese
    "\216\345\221\252\222\350\227\312", // Japanese
    "\301\326 \272\257\274\366", // Korean
    // 8: Adjoining variable
    "Nebenmessgr\366\337e", // German
    "Adjoining variable", // English
    "Grandeur secondaire", // French
    "Grandezza secondaria", // Italian
    "Magnitud secundaria", // Spanish
    "Vedlej\232\355 veli\221ina", // Czech
    "Wielko\231} pomocnicza", // Polish
    "Grandeza secund\341ria", // Portuguese
    "Sekund\346r m\345lest\370rrelse", // Danish
    "Sekund\344r m\344tstorhet", // Swedish
    "Sivusuure", // Finnish
    "Mell\351kmennyis\351g", // Hungarian
    "\270\250\326\372\261\344\301\277", // Simplified Chinese
    "\225\233\221\252\222\350\227\312", // Japanese
    "\272\270\301\266 \272\257\274\366", // Korean
    // 9: Limit value
    "Grenzwert", // German
    "Limit value", // English
    "Valeur limite", // French
    "Valore limite", // Italian
    "Valor l\355mite", // Spanish
    "Mezn\355 hodnota", // Czech
    "Warto\231} graniczna", // Polish
    "Valor limite", // Portuguese
    "Gr\346nsev\346rdi", // Danish
    "Gr\344nsv\344rde", // Swedish
    "Raja-arvo", // Finnish
    "Hat\341r\351rt\351k", // Hungarian
    "\274\253\317\336\326\265", // Simplified Chinese
    "\214\300\212E\222l", // Japanese
    "\307\321\260\350\260\252", // Korean
    // 10: Lower limit
    "Unterer Grenzwert", // German
    "Lower limit", // English
    "Limite inf\351rieure", // French
    "Limite inferiore", // Italian
    "L\355mite inferior", // Spanish
    "Doln\355 mez", // Czech
    "Dolna granica", // Polish
    "Limite inferior", // Portuguese
    "Nedre gr\346nse", // Danish
    "Undre gr\344nsv\344rde", // Swedish
    "Alaraja", // Finnish
    "Als\363 hat\341r\351rt\351k", // Hungarian
    "\317\302\317\336", // Simplified Chinese
    "\211\272\214\300", // Japanese
    "\307\317\307\321", // Korean
    // 11: Upper limit
    "Oberer Grenzwert", // German
    "Upper limit", // English
    "Limite sup\351rieure", // French
    "Limite superiore", // Italian
    "L\355mite superior", // Spanish
    "Horn\355 mez", // Czech
    "G\363rna granica", // Polish
    "Limite superior", // Portuguese
    "\330vre gr\346nse", // Danish
    "\326vre gr\344nsv\344rde", // Swedish
    "Yl\344raja", // Finnish
    "Fels\365 hat\341r\351rt\351k", // Hungarian
    "\311\317\317\336", // Simplified Chinese
    "\217\343\214\300", // Japanese
    "\273\363\307\321", // Korean
    // 12: Hysteresis
    "Hysterese", // German
    "Hysteresis", // English
    "Hyst\351r\351sis", // French
    "Isteresi", // Italian
    "Hist\351resis", // Spanish
    "Hystereze", // Czech
    "Histereza", // Polish
    "Histerese", // Portuguese
    "Hysterese", // Danish
    "Hysteres", // Swedish
    "Hystereesi", // Finnish
    "Hiszter\351zis", // Hungarian
    "\326\315\272\363", // Simplified Chinese
    "\203q\203X\203e\203\212\203V\203X", // Japanese
    "\310\367\275\272\305\327\270\256\275\303\275\272", // Korean
    // 13: Relay output
    "Relaisausgabe", // German
    "Relay output", // English
    "Sortie relais", // French
    "Uscita rel\350", // Italian
    "Salida de rel\351", // Spanish
    "Rel\351ov\375 v\375stup", // Czech
    "Wyj\231cie przeka\376nikowe", // Polish
    "Sa\355da de rel\351", // Portuguese
    "Rel\346udgang", // Danish
    "Rel\344utg\345ng", // Swedish
    "Releulostulo", // Finnish
    "Rel\351kimenet", // Hungarian
    "\274\314\265\347\306\367\312\344\263\366", // Simplified Chinese
    "\203\212\203\214\201[\217o\227\315", // Japanese
    "\270\261\267\271\300\314 \303\342\267\302", // Korean
    // 14: No relay output
    "Keine Relaisausgabe", // German
    "No relay output", // English
    "Pas de sortie relais", // French
    "Nessuna uscita rel\350", // Italian
    "Sin salida de rel\351", // Spanish
    "\216\341dn\375 rel\351ov\375 v\375stup", // Czech
    "Brak wyj\231cia przeka\376nikowego", // Polish
    "Sem sa\355da de rel\351", // Portuguese
    "Ingen rel\346udgang", // Danish
    "Ingen rel\344utg\345ng", // Swedish
    "Ei releulostuloa", // Finnish
    "Nincs rel\351kimenet", // Hungarian
    "\316\336\274\314\265\347\306\367\312\344\263\366", // Simplified Chinese
    "\203\212\203\214\201[\217o\227\315\202\310\202\265", // Japanese
    "\270\261\267\271\300\314 \303\342\267\302 \276\370\300\275", // Korean
    // 15: Select relay for alarm link
    "Alarmverkn\374pfung Relais ausw\344hlen", // German
    "Select relay for alarm link", // English
    "S\351lectionner le relais pour la liaison d'alarme", // French
    "Selezionare rel\350 per collegamento allarme", // Italian
    "Seleccionar rel\351 para enlace de alarma", // Spanish
    "Vyberte rel\351 pro vazbu alarmu", // Czech
    "Wybierz przeka\376nik dla powi{zania alarmu", // Polish
    "Selecionar rel\351 para liga\347\343o de alarme", // Portuguese
    "V\346lg rel\346 til alarmtilknytning", // Danish
    "V\344lj rel\344 f\366r larmkoppling", // Swedish
    "Valitse rele h\344lytyslinkille", // Finnish
    "Rel\351 kiv\341laszt\341sa a riaszt\341si kapcsolathoz", // Hungarian
    "\321\241\324\361\261\250\276\257\271\330\301\252\265\304\274\314\265\347\306\367", // Simplified Chinese
    "\203A\203\211\201[\203\200\203\212\203\223\203N\202\314\203\212\203\214\201[\202\360\221I\221\360", // Japanese
    "\276\313\266\367 \277\254\260\341\277\353 \270\261\267\271\300\314 \274\261\305\303", // Korean
    // 16: ALARM
    "ALARM", // German
    "ALARM", // English
    "ALARME", // French
    "ALLARME", // Italian
    "ALARMA", // Spanish
    "ALARM", // Czech
    "ALARM", // Polish
    "ALARME", // Portuguese
    "ALARM", // Danish
    "LARM", // Swedish
    "H\304LYTYS", // Finnish
    "RIASZT\301S", // Hungarian
    "\261\250\276\257", // Simplified Chinese
    "\203A\203\211\201[\203\200", // Japanese
    "\276\313\266\367", // Korean
    // 17: Invalid measured value
    "Ung\374ltiger Messwert", // German
    "Invalid measured value", // English
    "Valeur mesur\351e invalide", // French
    "Valore misurato non valido", // Italian
    "Valor medido no v\341lido", // Spanish
    "Neplatn\341 nam\224\230en\341 hodnota", // Czech
    "Nieprawid\225owa warto\231} pomiaru", // Polish
    "Valor medido inv\341lido", // Portuguese
    "Ugyldig m\345lev\346rdi", // Danish
    "Ogiltigt m\344tv\344rde", // Swedish
    "Virheellinen mittausarvo", // Finnish
    "\311rv\351nytelen m\351rt \351rt\351k", // Hungarian
    "\316\336\320\247\262\342\301\277\326\265", // Simplified Chinese
    "\226\263\214\370\202\310\221\252\222\350\222l", // Japanese
    "\300\337\270\370\265\310 \303\370\301\244\260\252", // Korean
};

} // namespace orb
