// Small report fixtures for the fake service: dictation template items as the
// templates route lists them, and fill answers the tests can shape.
export function templateItem(id, name, { body = 'FINDINGS: [ ]\nIMPRESSION: [No acute findings.]', meta = { v: 1 } } = {}) {
  return {
    public_id: id,
    name,
    headers: [],
    optionalText: `<!-- mivo:dictation ${JSON.stringify(meta)} -->\n${body}`,
    isDefault: false,
    createdAt: '2026-01-01T00:00:00Z',
  };
}

export function reportTemplates() {
  return [
    templateItem('tpl_ct_head', 'CT head', { body: 'CT HEAD\nFINDINGS: [ ]\nIMPRESSION: [No acute intracranial abnormality.]' }),
    templateItem('tpl_mri_knee_left', 'MRI knee left'),
    templateItem('tpl_mri_knee_right', 'MRI knee right'),
    templateItem('tpl_chest', 'Chest X-ray', { meta: { v: 1, aliases: ['CXR'], rules: 'Keep it short.' } }),
    templateItem('tpl_soap', 'SOAP note', { body: 'S: [ ]\nO: [ ]\nA: [ ]\nP: [ ]', meta: { v: 1, source: 'conversation' } }),
  ];
}
