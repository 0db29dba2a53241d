// Cloud notes for the offline checks: written into the stand-in as another client would, in the
// user's personal space and in an organisation's shared space.
export async function spaceFolder(service, token, spaceId, name) {
  const made = await service.request('POST', `/api/spaces/${spaceId}/folders`, { token, body: { name } });
  if (made.status !== 201 && made.status !== 200) throw new Error(`folder: ${made.status} ${JSON.stringify(made.body)}`);
  return made.body;
}

/** `count` notes titled by `title(i)` in `folderId`, a hundred at a time. */
export async function addNotes(service, token, folderId, count, title, description = () => '') {
  const ids = [];
  for (let start = 0; start < count; start += 100) {
    const prompts = [];
    for (let i = start; i < Math.min(count, start + 100); i++) {
      prompts.push({ title: title(i), description: description(i), content: `Body of note ${i}: ${title(i)}` });
    }
    const made = await service.request('POST', `/api/folders/${folderId}/prompts/bulk`, { token, body: { prompts } });
    if (made.status !== 201) throw new Error(`notes: ${made.status} ${JSON.stringify(made.body)}`);
    ids.push(...made.body.created.map((note) => note.id));
  }
  return ids;
}

/** The user's personal space and an organisation's shared space, with a folder in each. */
export async function twoSpaces(service, token) {
  const spaces = (await service.get('/api/spaces', { token })).body;
  const personal = spaces.find((space) => space.type === 'personal');
  const org = await service.request('POST', '/api/organizations', { token, body: { name: 'Acme Research' } });
  if (org.status !== 201) throw new Error(`organisation: ${org.status} ${JSON.stringify(org.body)}`);
  return {
    personal: await spaceFolder(service, token, personal.id, 'Field notes'),
    shared: await spaceFolder(service, token, org.body.space_id, 'Team library')
  };
}
