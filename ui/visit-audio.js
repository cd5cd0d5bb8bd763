// The visit bar's words for in-person, virtual and phone visits and for the
// call's sound, in six languages, and the rules that pick them from the visit
// object of the bar state. Published as window.mivoVisitAudio.
(function () {
  'use strict';

  const STRINGS = {
    en: {
      menuTitle: 'Visit type',
      inPerson: 'In person',
      virtual: 'Virtual',
      phone: 'Phone',
      inPersonItem: 'In person',
      virtualItem: 'Virtual visit',
      phoneItem: 'Phone visit',
      inPersonHint: 'Records your microphone.',
      virtualHint: 'Your microphone and the call’s sound (Zoom, Teams, Meet, OTN).',
      phoneHint: 'A phone on speaker in the room. Echo cancellation off.',
      consentRemote: 'Ask for consent out loud on the call',
      permissionTitle: 'Allow call audio',
      permission:
        'macOS lists call audio under Screen Recording. Only the sound is recorded, never your screen. Reopen MIVO Desktop after you allow it.',
      allow: 'Allow',
      oldMacos: 'Call audio needs macOS 13 or later. Virtual visits record your microphone only.',
      unsupported: 'Call audio is not available on this computer. Virtual visits record your microphone only.',
      micOnly: 'Microphone only',
      noticePermission: 'Call audio off: allow Screen Recording',
      noticeOldMacos: 'Call audio needs macOS 13',
      noticeFailed: 'Call audio stopped: recording your microphone',
    },
    fr: {
      menuTitle: 'Type de visite',
      inPerson: 'En personne',
      virtual: 'Virtuelle',
      phone: 'Téléphone',
      inPersonItem: 'En personne',
      virtualItem: 'Visite virtuelle',
      phoneItem: 'Visite téléphonique',
      inPersonHint: 'Enregistre votre microphone.',
      virtualHint: 'Votre microphone et le son de l’appel (Zoom, Teams, Meet, OTN).',
      phoneHint: 'Un téléphone sur haut-parleur dans la pièce. Annulation d’écho désactivée.',
      consentRemote: 'Demandez le consentement à voix haute pendant l’appel',
      permissionTitle: 'Autoriser le son des appels',
      permission:
        'macOS classe le son des appels sous Enregistrement de l’écran. Seul le son est enregistré, jamais votre écran. Rouvrez MIVO Desktop après l’avoir autorisé.',
      allow: 'Autoriser',
      oldMacos:
        'Le son des appels nécessite macOS 13 ou une version ultérieure. Les visites virtuelles n’enregistrent que votre microphone.',
      unsupported:
        'Le son des appels n’est pas disponible sur cet ordinateur. Les visites virtuelles n’enregistrent que votre microphone.',
      micOnly: 'Microphone seulement',
      noticePermission: 'Son de l’appel désactivé : autorisez l’Enregistrement de l’écran',
      noticeOldMacos: 'Le son des appels nécessite macOS 13',
      noticeFailed: 'Son de l’appel interrompu : enregistrement de votre microphone',
    },
    es: {
      menuTitle: 'Tipo de visita',
      inPerson: 'En persona',
      virtual: 'Virtual',
      phone: 'Teléfono',
      inPersonItem: 'En persona',
      virtualItem: 'Visita virtual',
      phoneItem: 'Visita telefónica',
      inPersonHint: 'Graba tu micrófono.',
      virtualHint: 'Tu micrófono y el sonido de la llamada (Zoom, Teams, Meet, OTN).',
      phoneHint: 'Un teléfono en altavoz en la sala. Cancelación de eco desactivada.',
      consentRemote: 'Pide el consentimiento en voz alta durante la llamada',
      permissionTitle: 'Permitir el audio de llamadas',
      permission:
        'macOS incluye el audio de llamadas en Grabación de pantalla. Solo se graba el sonido, nunca tu pantalla. Vuelve a abrir MIVO Desktop después de permitirlo.',
      allow: 'Permitir',
      oldMacos: 'El audio de llamadas requiere macOS 13 o posterior. Las visitas virtuales solo graban tu micrófono.',
      unsupported:
        'El audio de llamadas no está disponible en este ordenador. Las visitas virtuales solo graban tu micrófono.',
      micOnly: 'Solo micrófono',
      noticePermission: 'Audio de llamada desactivado: permite Grabación de pantalla',
      noticeOldMacos: 'El audio de llamadas requiere macOS 13',
      noticeFailed: 'Audio de llamada detenido: grabando tu micrófono',
    },
    pt: {
      menuTitle: 'Tipo de consulta',
      inPerson: 'Presencial',
      virtual: 'Virtual',
      phone: 'Telefone',
      inPersonItem: 'Presencial',
      virtualItem: 'Consulta virtual',
      phoneItem: 'Consulta por telefone',
      inPersonHint: 'Grava o seu microfone.',
      virtualHint: 'O seu microfone e o som da chamada (Zoom, Teams, Meet, OTN).',
      phoneHint: 'Um telefone no viva-voz na sala. Cancelamento de eco desligado.',
      consentRemote: 'Peça o consentimento em voz alta na chamada',
      permissionTitle: 'Permitir o áudio da chamada',
      permission:
        'O macOS lista o áudio de chamadas em Gravação de Tela. Só o som é gravado, nunca a sua tela. Reabra o MIVO Desktop depois de permitir.',
      allow: 'Permitir',
      oldMacos: 'O áudio de chamadas exige o macOS 13 ou posterior. As consultas virtuais gravam apenas o seu microfone.',
      unsupported:
        'O áudio de chamadas não está disponível neste computador. As consultas virtuais gravam apenas o seu microfone.',
      micOnly: 'Só microfone',
      noticePermission: 'Áudio da chamada desligado: permita a Gravação de Tela',
      noticeOldMacos: 'O áudio de chamadas exige o macOS 13',
      noticeFailed: 'Áudio da chamada interrompido: gravando o seu microfone',
    },
    ja: {
      menuTitle: '診察の種類',
      inPerson: '対面',
      virtual: 'オンライン',
      phone: '電話',
      inPersonItem: '対面',
      virtualItem: 'オンライン診察',
      phoneItem: '電話診察',
      inPersonHint: 'マイクの音声を録音します。',
      virtualHint: 'マイクと通話の音声（Zoom、Teams、Meet、OTN）。',
      phoneHint: '室内でスピーカーにした電話。エコーキャンセルはオフです。',
      consentRemote: '通話中に口頭で同意を得てください',
      permissionTitle: '通話音声を許可',
      permission:
        'macOS では通話音声は「画面収録」に含まれます。録音されるのは音声のみで、画面は記録されません。許可したら MIVO Desktop を開き直してください。',
      allow: '許可',
      oldMacos: '通話音声には macOS 13 以降が必要です。オンライン診察ではマイクのみ録音します。',
      unsupported: 'このコンピュータでは通話音声を利用できません。オンライン診察ではマイクのみ録音します。',
      micOnly: 'マイクのみ',
      noticePermission: '通話音声オフ：「画面収録」を許可してください',
      noticeOldMacos: '通話音声には macOS 13 が必要です',
      noticeFailed: '通話音声が停止しました：マイクを録音中',
    },
    zh: {
      menuTitle: '就诊类型',
      inPerson: '面诊',
      virtual: '视频',
      phone: '电话',
      inPersonItem: '面诊',
      virtualItem: '视频就诊',
      phoneItem: '电话就诊',
      inPersonHint: '录制您的麦克风。',
      virtualHint: '您的麦克风和通话声音（Zoom、Teams、Meet、OTN）。',
      phoneHint: '房间里开着免提的电话。回声消除已关闭。',
      consentRemote: '请在通话中口头征得同意',
      permissionTitle: '允许通话音频',
      permission: 'macOS 将通话音频列在“屏幕录制”下。只录制声音，绝不录制您的屏幕。允许后请重新打开 MIVO Desktop。',
      allow: '允许',
      oldMacos: '通话音频需要 macOS 13 或更高版本。视频就诊只录制您的麦克风。',
      unsupported: '此电脑无法使用通话音频。视频就诊只录制您的麦克风。',
      micOnly: '仅麦克风',
      noticePermission: '通话音频已关闭：请允许屏幕录制',
      noticeOldMacos: '通话音频需要 macOS 13',
      noticeFailed: '通话音频已停止：正在录制您的麦克风',
    },
  };
  const TYPES = ['inPerson', 'virtual', 'phone'];
  const NOTICE_KEYS = {
    permission: 'noticePermission',
    'old-macos': 'noticeOldMacos',
    unsupported: 'noticeFailed',
    failed: 'noticeFailed',
  };
  const SUPPORT_NOTES = { permission: 'permission', 'old-macos': 'oldMacos', unsupported: 'unsupported' };
  const LIVE = ['recording', 'paused', 'starting'];

  const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

  // "pt-BR" and "pt_BR" read Portuguese; anything unknown reads English.
  function lang(locale) {
    const code = typeof locale === 'string' ? locale.split(/[-_]/)[0].toLowerCase() : '';
    return own(STRINGS, code) ? code : 'en';
  }

  function text(key, locale) {
    const table = STRINGS[lang(locale)];
    if (own(table, key)) return table[key];
    if (own(STRINGS.en, key)) return STRINGS.en[key];
    return key;
  }

  function visitOf(visit) {
    return visit && typeof visit === 'object' ? visit : {};
  }

  function typeOf(visit) {
    const audio = visitOf(visit).audio;
    return TYPES.includes(audio) ? audio : 'inPerson';
  }

  // The visit type chip: an icon alone for in person, else an icon and the type.
  function chip(visit) {
    const v = visitOf(visit);
    const type = typeOf(v);
    return {
      type,
      label: type === 'inPerson' ? '' : text(type, v.locale),
      title: text('menuTitle', v.locale) + ': ' + text(type + 'Item', v.locale),
    };
  }

  // The type list, with `chosen` drawn as the current type when given (a click
  // shows at once, before the next state confirms it).
  function menu(visit, chosen) {
    const v = visitOf(visit);
    const current = TYPES.includes(chosen) ? chosen : typeOf(v);
    const support = typeof v.audioSupport === 'string' ? v.audioSupport : null;
    const items = TYPES.map((type) => ({
      value: type,
      label: text(type + 'Item', v.locale),
      hint: text(type + 'Hint', v.locale),
      checked: type === current,
      keepsOpen: type === 'virtual' && support !== null && support !== 'ready',
    }));
    let note = null;
    if (current === 'virtual' && support && own(SUPPORT_NOTES, support)) {
      note = { title: null, text: text(SUPPORT_NOTES[support], v.locale), allow: null };
      if (support === 'permission') {
        note.title = text('permissionTitle', v.locale);
        note.allow = text('allow', v.locale);
      }
    }
    return { title: text('menuTitle', v.locale), items, note };
  }

  function consentHint(visit, phase) {
    const v = visitOf(visit);
    return v.consent === true && phase === 'setup' && typeOf(v) !== 'inPerson' ? text('consentRemote', v.locale) : '';
  }

  // The visit row's second line while a virtual or phone visit records.
  function detail(visit, phase, given) {
    const v = visitOf(visit);
    const type = typeOf(v);
    const said = typeof given === 'string' ? given : '';
    if (!LIVE.includes(phase) || type === 'inPerson') return said;
    const notice = typeof v.audioNotice === 'string' ? v.audioNotice : null;
    if (type === 'virtual' && notice && phase !== 'starting' && own(NOTICE_KEYS, notice))
      return text(NOTICE_KEYS[notice], v.locale);
    const item = text(type + 'Item', v.locale);
    return said ? item + ' · ' + said : item;
  }

  function warns(visit, phase) {
    const v = visitOf(visit);
    return typeOf(v) === 'virtual' && typeof v.audioNotice === 'string' && (phase === 'recording' || phase === 'paused');
  }

  window.mivoVisitAudio = Object.freeze({ STRINGS, lang, text, chip, menu, consentHint, detail, warns });
})();
