// The report session as far as the start of the engine needs it: the current
// template and what the account says about languages and style. The dictation
// flow grows it into the whole session.
export function createReportSession() {
  const session = {
    template: null,
    account: null,
    dictationLanguage: 'eng',
    noteLanguage: null,
    style: 'smart',
    currentTemplateId() {
      return session.template ? session.template.id : null;
    },
    setAccount(account, noteLanguage, style) {
      session.account = account;
      session.dictationLanguage = account.language;
      session.noteLanguage = noteLanguage;
      session.style = style;
    },
    reset(template) {
      session.template = template || null;
    },
  };
  return session;
}
