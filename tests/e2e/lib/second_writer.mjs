// Another client editing the same notes through the stand-in's API, as a second device would:
// it reads a note with its ETag, changes it under If-Match and announces its own client id, so
// the program under test sees its saves as someone else's.
import assert from 'node:assert/strict';

export class SecondWriter {
  constructor(service, user, clientId = 'second-writer') {
    this.service = service;
    this.user = user;
    this.clientId = clientId;
  }

  async read(id) {
    const answer = await this.service.get(`/api/prompts/${id}`, { token: this.user.token });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    return { note: answer.body, etag: answer.headers.get('etag') };
  }

  /** Reads the note, then saves `change(content)` as its new text; answers the saved note. */
  async edit(id, change) {
    const { note, etag } = await this.read(id);
    const answer = await this.service.request('PATCH', `/api/prompts/${id}`, {
      token: this.user.token,
      headers: { 'If-Match': etag, 'X-Client-ID': this.clientId },
      body: { content: change(note.content) }
    });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    return answer.body;
  }

  async remove(id) {
    const answer = await this.service.request('DELETE', `/api/prompts/${id}`, {
      token: this.user.token,
      headers: { 'X-Client-ID': this.clientId }
    });
    assert.ok(answer.status < 300, JSON.stringify(answer.body));
  }

  /** A new note in the user's default personal folder. */
  async create(title, content) {
    const spaces = (await this.service.get('/api/spaces', { token: this.user.token })).body;
    const space = spaces.find((s) => s.type === 'personal');
    const folders = (await this.service.get(`/api/spaces/${space.id}/folders`, { token: this.user.token })).body;
    const folder = folders.find((f) => f.is_default) ?? folders[0];
    const answer = await this.service.request('POST', `/api/folders/${folder.id}/prompts`, {
      token: this.user.token,
      body: { title, content }
    });
    assert.equal(answer.status, 201, JSON.stringify(answer.body));
    return answer.body;
  }
}
